// The engine's own optimised kernels against naive double-precision references, by
// normalised error: ‖actual − expected‖ / ‖expected‖.
#include "KernelTesting.h"
#include "whisper/Layers.h"
#include "whisper/VectorMath.h"

#include "common/Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

double exactGelu(double x)
{
    return 0.5 * x * (1 + std::erf(x / std::sqrt(2.0)));
}

} // namespace

// Lengths around the vector widths and the encoder's row; spreads from flat rows to
// rows whose small terms underflow.
TEST(VectorMath, ExponentialsLessTheLargestMatchDoublePrecision)
{
    std::mt19937 random(5);
    for (const auto level : enginetest::availableLevels()) {
        for (const auto& [n, spread] : {std::pair{1ul, 1.0f}, {7ul, 1.0f}, {8ul, 3.0f}, {13ul, 10.0f}, {16ul, 3.0f}, {17ul, 2.0f}, {1500ul, 4.0f}, {1500ul, 60.0f}}) {
            std::normal_distribution<float> normal(2.0f, spread);
            std::vector<float> values(n);
            for (float& x : values)
                x = normal(random);
            std::vector<double> expected(n);
            double top = values[0], sum = 0;
            for (float x : values)
                top = std::max(top, double(x));
            for (std::size_t i = 0; i < n; ++i)
                sum += expected[i] = std::exp(double(values[i]) - top);

            const float exponentialSum = whisper::vectormath::exponentiate(values.data(), n, level);
            // A few float roundings per value.
            const std::string where = "level " + std::to_string(int(level)) + ", n " + std::to_string(n) + ", spread " + std::to_string(spread);
            EXPECT_LT(enginetest::normalisedError(values, expected), 1e-6) << where;
            EXPECT_NEAR(exponentialSum / sum, 1.0, 1e-5) << where;
        }
    }
}

TEST(VectorMath, GeluMatchesDoublePrecision)
{
    for (const auto level : enginetest::availableLevels()) {
        // Every 1/64 from −12 to 12, and 13 values to exercise the tail.
        for (const std::size_t n : {1537ul, 13ul}) {
            std::vector<float> values(n);
            std::vector<double> expected(n);
            for (std::size_t i = 0; i < n; ++i) {
                values[i] = -12.0f + 24.0f * float(i) / float(n - 1);
                expected[i] = exactGelu(values[i]);
            }
            whisper::vectormath::gelu(values.data(), n, level);
            // The erf approximation's 1.5e-7 absolute error, on values of order one.
            EXPECT_LT(enginetest::normalisedError(values, expected), 3e-7) << "level " << int(level) << ", n " << n;
        }
    }
}

// Each weight type and each way of finishing the product, at sizes that are not multiples
// of any block, panel, tile or vector width: several blocks of rows and two passes over
// the inner dimension, the last panel's columns partly past the output.
TEST(Layers, LinearByPanelsMatchesDirectProductForEveryWeightTypeAndOutput)
{
    std::mt19937 random(9);
    std::normal_distribution<float> normal;
    const std::size_t n = 300, in = 300, out = 150;
    std::vector<float> x(n * in), weights(out * in);
    for (auto* values : {&x, &weights})
        for (float& v : *values)
            v = normal(random);
    whisper::Linear layer;
    layer.bias.resize(out);
    for (float& b : layer.bias)
        b = normal(random);

    engine::ThreadPool pool(3);
    std::vector<float> panels;
    using whisper::layers::Output;
    for (const auto dtype : {engine::DType::F32, engine::DType::F16, engine::DType::BF16}) {
        // The weights as stored, and as the product sees them.
        std::vector<std::uint16_t> half(out * in);
        std::vector<float> seen(out * in);
        for (std::size_t i = 0; i < out * in; ++i) {
            half[i] = dtype == engine::DType::BF16 ? engine::f32ToBf16(weights[i]) : engine::f32ToF16(weights[i]);
            seen[i] = dtype == engine::DType::F32 ? weights[i]
                : dtype == engine::DType::F16     ? engine::f16ToF32(half[i])
                                                  : engine::bf16ToF32(half[i]);
        }
        layer.weight = {dtype, dtype == engine::DType::F32 ? static_cast<const void*>(weights.data()) : half.data(), out, in};

        for (const Output output : {Output::Store, Output::Gelu, Output::AddTo}) {
            std::vector<float> y(n * out);
            for (float& v : y)
                v = normal(random);
            std::vector<double> expected(n * out);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t o = 0; o < out; ++o) {
                    double sum = layer.bias[o];
                    for (std::size_t j = 0; j < in; ++j)
                        sum += double(x[i * in + j]) * seen[o * in + j];
                    expected[i * out + o] = output == Output::Gelu ? exactGelu(sum)
                        : output == Output::AddTo                  ? sum + y[i * out + o]
                                                                   : sum;
                }
            whisper::layers::linearByPanels(layer, x.data(), n, y.data(), panels, pool, output);
            // f32 sums over 300 products.
            EXPECT_LT(enginetest::normalisedError(y, expected), 1e-6) << engine::dtypeName(dtype) << ", output " << int(output);
        }
    }
}

// A convolution of kernel width 3 over rows that overlap (stride one row) and rows that
// skip one (stride two), against the convolution's own index arithmetic.
TEST(Layers, ConvolutionByPanelsReadsEachChannelsTapsFromConsecutiveRows)
{
    std::mt19937 random(15);
    std::normal_distribution<float> normal;
    const std::size_t channels = 21, out = 70, taps = 3;
    whisper::Linear layer;
    std::vector<float> weights(out * channels * taps);
    for (float& v : weights)
        v = normal(random);
    layer.weight = {engine::DType::F32, weights.data(), out, channels * taps};
    layer.bias.resize(out);
    for (float& b : layer.bias)
        b = normal(random);
    engine::ThreadPool pool(3);
    std::vector<float> panels;
    for (const std::size_t step : {1ul, 2ul}) {
        const std::size_t n = 100, rows = step * (n - 1) + taps;
        std::vector<float> x(rows * channels);
        for (float& v : x)
            v = normal(random);
        std::vector<double> expected(n * out);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t o = 0; o < out; ++o) {
                double sum = layer.bias[o];
                for (std::size_t c = 0; c < channels; ++c)
                    for (std::size_t t = 0; t < taps; ++t)
                        sum += double(weights[o * channels * taps + c * taps + t]) * x[(step * i + t) * channels + c];
                expected[i * out + o] = sum;
            }
        std::vector<float> y(n * out);
        whisper::layers::convolutionByPanels(layer, x.data(), step * channels, taps, n, y.data(), panels, pool,
                                             whisper::layers::Output::Store);
        EXPECT_LT(enginetest::normalisedError(y, expected), 1e-6) << "step " << step;
    }
}

// Rows centred on zero and far from it (where a one-pass variance would lose its
// digits), the encoder's width and an odd one, written elsewhere and in place.
TEST(Layers, LayerNormMatchesDoublePrecision)
{
    std::mt19937 random(17);
    engine::ThreadPool pool(3);
    for (const auto& [width, offset, inPlace] : {std::tuple{768ul, 0.0f, false}, {768ul, 100.0f, true}, {13ul, -30.0f, false}}) {
        const std::size_t n = 40;
        std::normal_distribution<float> normal(offset, 2.0f);
        std::vector<float> x(n * width);
        for (float& v : x)
            v = normal(random);
        whisper::LayerNorm norm;
        std::normal_distribution<float> unit;
        for (std::size_t j = 0; j < width; ++j) {
            norm.weight.push_back(1.0f + 0.1f * unit(random));
            norm.bias.push_back(unit(random));
        }
        std::vector<double> expected(n * width);
        for (std::size_t i = 0; i < n; ++i) {
            double mean = 0, variance = 0;
            for (std::size_t j = 0; j < width; ++j)
                mean += x[i * width + j];
            mean /= double(width);
            for (std::size_t j = 0; j < width; ++j)
                variance += (x[i * width + j] - mean) * (x[i * width + j] - mean);
            variance /= double(width);
            for (std::size_t j = 0; j < width; ++j)
                expected[i * width + j] = (x[i * width + j] - mean) / std::sqrt(variance + 1e-5) * norm.weight[j] + norm.bias[j];
        }
        std::vector<float> y(n * width);
        float* out = inPlace ? x.data() : y.data();
        whisper::layers::layerNorm(norm, x.data(), n, width, out, pool);
        if (inPlace)
            y = x;
        // The mean in float moves the centred values by up to half its ulp: 4e-6 at an
        // offset of 100, against a spread of 2.
        EXPECT_LT(enginetest::normalisedError(y, expected), 4e-6) << width << ", offset " << offset;
    }
}

// Three layers as one product, the middle one without a bias and in another type; each
// layer's outputs land in its own columns, overwriting y or added to it.
TEST(Layers, LinearsByPanelsPutEachLayerInItsColumns)
{
    std::mt19937 random(13);
    std::normal_distribution<float> normal;
    const std::size_t n = 30, in = 70;
    const std::size_t outs[] = {5, 7, 3};
    const std::size_t total = 15;
    std::vector<float> x(n * in);
    for (float& v : x)
        v = normal(random);
    std::vector<std::vector<float>> weights(3);
    std::vector<std::uint16_t> half;
    whisper::Linear layers[3];
    for (std::size_t l = 0; l < 3; ++l) {
        weights[l].resize(outs[l] * in);
        for (float& v : weights[l])
            v = normal(random);
        layers[l].weight = {engine::DType::F32, weights[l].data(), outs[l], in};
        if (l != 1) {
            layers[l].bias.resize(outs[l]);
            for (float& b : layers[l].bias)
                b = normal(random);
        }
    }
    for (float& v : weights[1])
        v = engine::f16ToF32(engine::f32ToF16(v)); // exactly representable
    for (float v : weights[1])
        half.push_back(engine::f32ToF16(v));
    layers[1].weight = {engine::DType::F16, half.data(), outs[1], in};

    engine::ThreadPool pool(3);
    std::vector<float> panels;
    for (const bool addToY : {false, true}) {
        std::vector<float> y(n * total);
        for (float& v : y)
            v = normal(random);
        std::vector<double> expected(n * total);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t column = 0;
            for (std::size_t l = 0; l < 3; ++l) {
                for (std::size_t o = 0; o < outs[l]; ++o, ++column) {
                    double sum = layers[l].bias.empty() ? 0.0 : layers[l].bias[o];
                    for (std::size_t j = 0; j < in; ++j)
                        sum += double(x[i * in + j]) * weights[l][o * in + j];
                    expected[i * total + column] = sum + (addToY ? y[i * total + column] : 0.0f);
                }
            }
        }
        const whisper::Linear* product[] = {&layers[0], &layers[1], &layers[2]};
        whisper::layers::linearsByPanels(product, x.data(), n, y.data(), panels, pool,
                                         addToY ? whisper::layers::Output::AddTo : whisper::layers::Output::Store);
        EXPECT_LT(enginetest::normalisedError(y, expected), 1e-6) << "added to y: " << addToY;
    }
}

// Shapes with whole register tiles, the last rows and single vectors of a partial tile,
// scalar columns, several passes over the inner dimension, and the encoder attention's
// two products; every matrix wider than its rows so that strides are honoured.
TEST(VectorMath, MultiplyMatchesDoublePrecision)
{
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    struct Shape {
        std::size_t m, n, k;
    };
    for (const auto level : enginetest::availableLevels()) {
        for (const auto& [m, n, k] : {Shape{1, 1, 1}, {13, 64, 64}, {6, 100, 130}, {64, 1536, 64}, {25, 64, 1500}}) {
            const std::size_t lda = k + 3, ldb = n + 5, ldc = n + 7;
            std::vector<float> a(m * lda), b(k * ldb);
            for (auto* values : {&a, &b})
                for (float& v : *values)
                    v = normal(random);
            const float alpha = 0.125f;
            std::vector<float> c(m * ldc, NAN);
            whisper::vectormath::multiply(m, n, k, alpha, a.data(), lda, b.data(), ldb, c.data(), ldc, level);

            std::vector<float> actual(m * n);
            std::vector<double> expected(m * n);
            bool paddingKept = true;
            for (std::size_t i = 0; i < m; ++i) {
                for (std::size_t j = 0; j < n; ++j) {
                    double sum = 0;
                    for (std::size_t p = 0; p < k; ++p)
                        sum += double(a[i * lda + p]) * b[p * ldb + j];
                    expected[i * n + j] = alpha * sum;
                    actual[i * n + j] = c[i * ldc + j];
                }
                for (std::size_t j = n; j < ldc; ++j)
                    paddingKept = paddingKept && std::isnan(c[i * ldc + j]);
            }
            const std::string where = "level " + std::to_string(int(level)) + ", " + std::to_string(m) + "x" + std::to_string(n) + "x" + std::to_string(k);
            // f32 sums of up to 1500 products.
            EXPECT_LT(enginetest::normalisedError(actual, expected), 1e-5) << where;
            EXPECT_TRUE(paddingKept) << where;
        }
    }
}

// Every way a panel product starts and finishes, over whole and partial register tiles
// and an inner dimension of one; strides wider than the rows, whose padding stays.
TEST(VectorMath, PanelProductMatchesDoublePrecision)
{
    std::mt19937 random(19);
    std::normal_distribution<float> normal;
    constexpr std::size_t columns = whisper::vectormath::kPanelColumns;
    struct Case {
        std::size_t m, depth;
        bool accumulate, bias, gelu;
    };
    const Case cases[] = {{1, 1, false, false, false}, {13, 70, false, true, false}, {6, 33, true, false, false},
                          {7, 70, true, true, true}, {20, 5, false, false, true}};
    for (const auto level : enginetest::availableLevels()) {
        for (const auto& [m, depth, accumulate, withBias, gelu] : cases) {
            const std::size_t lda = depth + 3, ldc = columns + 5;
            std::vector<float> a(m * lda), panel(depth * columns), bias(columns), c(m * ldc, NAN);
            for (auto* values : {&a, &panel, &bias})
                for (float& v : *values)
                    v = normal(random);
            std::vector<double> expected(m * columns);
            for (std::size_t i = 0; i < m; ++i)
                for (std::size_t j = 0; j < columns; ++j) {
                    if (accumulate)
                        c[i * ldc + j] = normal(random);
                    double sum = (accumulate ? c[i * ldc + j] : 0.0) + (withBias ? bias[j] : 0.0);
                    for (std::size_t p = 0; p < depth; ++p)
                        sum += double(a[i * lda + p]) * panel[p * columns + j];
                    expected[i * columns + j] = gelu ? exactGelu(sum) : sum;
                }
            whisper::vectormath::panelProduct(m, depth, a.data(), lda, panel.data(), c.data(), ldc, accumulate,
                                              withBias ? bias.data() : nullptr, gelu, level);
            std::vector<float> actual(m * columns);
            bool paddingKept = true;
            for (std::size_t i = 0; i < m; ++i) {
                std::copy_n(c.begin() + std::ptrdiff_t(i * ldc), columns, actual.begin() + std::ptrdiff_t(i * columns));
                for (std::size_t j = columns; j < ldc; ++j)
                    paddingKept = paddingKept && std::isnan(c[i * ldc + j]);
            }
            const std::string where = "level " + std::to_string(int(level)) + ", " + std::to_string(m) + " rows, depth "
                + std::to_string(depth) + (accumulate ? ", accumulated" : "") + (withBias ? ", bias" : "") + (gelu ? ", GELU" : "");
            // f32 sums of up to 70 products, and the GELU's erf approximation.
            EXPECT_LT(enginetest::normalisedError(actual, expected), 1e-6) << where;
            EXPECT_TRUE(paddingKept) << where;
        }
    }
}
