#include "KernelTesting.h"
#include "Error.h"
#include "QuantizedMatmul.h"

#include "common/Half.h"
#include "common/Safetensors.h"
#include "common/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

using namespace lm;

namespace {

// A random quantized matrix built from its 4-bit values, with the dequantized
// product computed directly from those values in double precision.
struct Fixture {
    std::size_t rows, cols, groupSize;
    engine::DType scaleType;
    std::vector<std::uint32_t> q;            // [rows, cols] values 0..15
    std::vector<std::uint32_t> words;        // packed
    std::vector<std::byte> scales, biases;   // [rows, cols / groupSize] of scaleType
    std::vector<double> scaleValues, biasValues;

    // Biases are random, or with `centred` about -7.5 scales, as quantizing a trained
    // layer's weights (spread around zero) gives them.
    Fixture(std::size_t r, std::size_t c, std::size_t g, engine::DType type, std::mt19937 &random, bool centred = false)
        : rows(r), cols(c), groupSize(g), scaleType(type), q(r * c), words(r * c / 8)
    {
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (std::size_t i = 0; i < q.size(); ++i) {
            q[i] = random() % 16;
            words[i / 8] |= q[i] << (4 * (i % 8));
        }
        const std::size_t count = r * (c / g);
        const std::size_t width = type == engine::DType::F32 ? 4 : 2;
        scales.resize(count * width);
        biases.resize(count * width);
        for (std::size_t i = 0; i < count; ++i) {
            const float scale = 0.05f + 0.1f * std::abs(uniform(random));
            scaleValues.push_back(store(scales, i, scale));
            biasValues.push_back(store(biases, i, centred ? -scale * (7.5f + uniform(random)) : uniform(random)));
        }
    }

    // X·Wᵀ in double precision.
    std::vector<double> product(const std::vector<float> &x, std::size_t n) const
    {
        std::vector<double> y(n * rows);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t c = 0; c < cols; ++c)
                    y[i * rows + r] += weight(r, c) * x[i * cols + c];
        return y;
    }

    double store(std::vector<std::byte> &target, std::size_t index, float value)
    {
        if (scaleType == engine::DType::F32) {
            std::memcpy(target.data() + index * 4, &value, 4);
            return value;
        }
        std::uint16_t bits = scaleType == engine::DType::F16 ? engine::f32ToF16(value) : engine::f32ToBf16(value);
        std::memcpy(target.data() + index * 2, &bits, 2);
        return scaleType == engine::DType::F16 ? engine::f16ToF32(bits) : engine::bf16ToF32(bits);
    }

    QuantizedMatrix matrix() const
    {
        return {reinterpret_cast<const std::byte *>(words.data()), scales.data(), biases.data(), scaleType, rows, cols, groupSize};
    }

    double weight(std::size_t r, std::size_t c) const
    {
        const std::size_t g = r * (cols / groupSize) + c / groupSize;
        return scaleValues[g] * q[r * cols + c] + biasValues[g];
    }

    // Checks X·Wᵀ against the double-precision `expected`. On the integer path each
    // input moves by at most half a step of its rounding, 1/32512 of its group's
    // largest magnitude, and that error meets the whole weight; float rounding adds a
    // few parts in a million of Σ |w·x|.
    void expectProduct(const std::vector<float> &x, std::size_t n, const std::vector<float> &y,
                       const std::vector<double> &expected, bool int8, const std::string &what) const
    {
        if (!int8) {
            EXPECT_LT(enginetest::normalisedError(y, expected), 1e-5) << what;
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t r = 0; r < rows; ++r) {
                double bound = 0, magnitude = 0;
                for (std::size_t g = 0; g < cols / groupSize; ++g) {
                    double largest = 0, weights = 0;
                    for (std::size_t c = g * groupSize; c < (g + 1) * groupSize; ++c) {
                        largest = std::max(largest, double(std::abs(x[i * cols + c])));
                        weights += std::abs(weight(r, c));
                        magnitude += std::abs(weight(r, c) * x[i * cols + c]);
                    }
                    bound += largest / 32512 * weights;
                }
                ASSERT_LE(std::abs(y[i * rows + r] - expected[i * rows + r]), bound + 1e-5 * magnitude)
                    << what << " input " << i << " row " << r;
            }
        }
    }
};

std::string levelName(engine::KernelLevel level)
{
    return engine::kernelLevelName(level);
}

} // namespace

TEST(QuantizedMatmul, MatchesDequantizeThenMultiply)
{
    std::mt19937 random(11);
    engine::ThreadPool pool(4);
    struct Shape {
        std::size_t rows, cols, groupSize;
        engine::DType scaleType;
    };
    const Shape shapes[] = {
        {37, 256, 64, engine::DType::F16},
        {16, 128, 32, engine::DType::BF16},
        {50, 384, 128, engine::DType::F32},
        {3, 64, 32, engine::DType::F16},
        {133, 1024, 64, engine::DType::BF16},
    };
    for (const auto &shape : shapes) {
        Fixture fixture(shape.rows, shape.cols, shape.groupSize, shape.scaleType, random);
        for (std::size_t n : {1u, 3u, 4u, 8u, 13u, 16u, 37u}) {
            std::vector<float> x(n * shape.cols);
            std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
            for (auto &v : x)
                v = uniform(random);
            const auto expected = fixture.product(x, n);

            for (auto level : enginetest::availableLevels()) {
                std::vector<float> y(n * shape.rows, NAN);
                quantizedGemm(fixture.matrix(), x.data(), n, y.data(), pool, level);
                fixture.expectProduct(x, n, y, expected, quantizedGemmUsesInt8(level),
                                      "level " + levelName(level) + " rows " + std::to_string(shape.rows) + " group "
                                          + std::to_string(shape.groupSize) + " n " + std::to_string(n));
            }
        }
    }
}

TEST(QuantizedMatmul, SharedInputMatchesEachProduct)
{
    // Row counts that end mid-block, so that the one loop crosses matrices inside a block range.
    std::mt19937 random(17);
    engine::ThreadPool pool(4);
    const std::size_t cols = 256;
    std::vector<Fixture> fixtures;
    for (std::size_t rows : {std::size_t(200), std::size_t(37), std::size_t(83)})
        fixtures.emplace_back(rows, cols, 64, engine::DType::F16, random);
    for (std::size_t n : {1u, 3u, 13u}) {
        std::vector<float> x(n * cols);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (auto &v : x)
            v = uniform(random);
        for (auto level : enginetest::availableLevels()) {
            std::vector<std::vector<float>> ys;
            std::vector<QuantizedMatrix> matrices;
            for (const auto &fixture : fixtures) {
                ys.emplace_back(n * fixture.rows, NAN);
                matrices.push_back(fixture.matrix());
            }
            std::vector<QuantizedProduct> products;
            for (std::size_t k = 0; k < fixtures.size(); ++k)
                products.push_back({&matrices[k], ys[k].data()});
            quantizedGemmShared(products, x.data(), n, pool, level);
            for (std::size_t k = 0; k < fixtures.size(); ++k) {
                fixtures[k].expectProduct(x, n, ys[k], fixtures[k].product(x, n), quantizedGemmUsesInt8(level),
                                          "level " + levelName(level) + " matrix " + std::to_string(k) + " n "
                                              + std::to_string(n));
            }
        }
    }

    Fixture narrow(16, 128, 64, engine::DType::F16, random);
    const QuantizedMatrix matrices[] = {fixtures[0].matrix(), narrow.matrix()};
    std::vector<float> x(cols), y0(200), y1(16);
    const QuantizedProduct mismatched[] = {{&matrices[0], y0.data()}, {&matrices[1], y1.data()}};
    EXPECT_THROW(quantizedGemmShared(mismatched, x.data(), 1, pool), Error);
}

TEST(QuantizedMatmul, GatedProductIsTheActivatedGateTimesUp)
{
    // 200 rows end mid-block; 6 rows stay below the parallel loop's minimum; 9 inputs
    // take the path of many rows.
    std::mt19937 random(19);
    engine::ThreadPool pool(4);
    const std::size_t cols = 256;
    for (std::size_t rows : {std::size_t(200), std::size_t(6)}) {
        const Fixture gate(rows, cols, 64, engine::DType::F16, random);
        const Fixture up(rows, cols, 64, engine::DType::F16, random);
        for (std::size_t n : {1u, 3u, 9u}) {
            std::vector<float> x(n * cols);
            std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
            for (auto &v : x)
                v = uniform(random);
            for (auto level : enginetest::availableLevels()) {
                const QuantizedMatrix gates = gate.matrix(), ups = up.matrix();
                std::vector<float> gateOut(n * rows, NAN), upOut(n * rows, NAN), gateAlone(n * rows), upAlone(n * rows);
                quantizedGatedGemm(gates, ups, x.data(), n, gateOut.data(), upOut.data(), pool, level);
                // The same products one by one, then the activation in double precision.
                quantizedGemm(gates, x.data(), n, gateAlone.data(), pool, level);
                quantizedGemm(ups, x.data(), n, upAlone.data(), pool, level);
                std::vector<double> expected(n * rows);
                for (std::size_t j = 0; j < n * rows; ++j)
                    expected[j] = gateAlone[j] / (1.0 + std::exp(-double(gateAlone[j]))) * upAlone[j];
                EXPECT_LT(enginetest::normalisedError(gateOut, expected), 1e-6)
                    << "level " << levelName(level) << " rows " << rows << " n " << n;
            }
        }
    }

    std::vector<float> x(cols), out(200), scratch(200);
    const Fixture gate(200, cols, 64, engine::DType::F16, random), shorter(16, cols, 64, engine::DType::F16, random);
    EXPECT_THROW(quantizedGatedGemm(gate.matrix(), shorter.matrix(), x.data(), 1, out.data(), scratch.data(), pool), Error);
}

TEST(QuantizedMatmul, ErrorOnActivationsWithOutlierChannelsStaysBelowOnePercent)
{
    // Activations as a trained model's hidden states: Gaussian, with a few channels 30
    // times the rest. An outlier sets its group's rounding range, so the whole group
    // is rounded on its scale. Shapes of the 1.5B model's products (cut in rows), for
    // the few-rows kernel and the many-rows one.
    std::mt19937 random(29);
    engine::ThreadPool pool(4);
    struct Shape {
        const char *name;
        std::size_t rows, cols;
    };
    const Shape shapes[] = {{"q/o/gate/up", 96, 1536}, {"down", 48, 8960}};
    std::printf("%-12s %-12s %4s %12s\n", "level", "product", "n", "error/RMS");
    for (const auto &shape : shapes) {
        Fixture fixture(shape.rows, shape.cols, 64, engine::DType::F16, random, true);
        for (std::size_t n : {1u, 16u}) {
            std::normal_distribution<float> gaussian;
            std::vector<float> x(n * shape.cols);
            for (auto &v : x)
                v = gaussian(random);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t channel : {7u, 300u, 301u, 1000u})
                    x[i * shape.cols + channel] *= 30.0f;
            const auto expected = fixture.product(x, n);
            for (auto level : enginetest::availableLevels()) {
                std::vector<float> y(n * shape.rows, NAN);
                quantizedGemm(fixture.matrix(), x.data(), n, y.data(), pool, level);
                const double error = enginetest::normalisedError(y, expected);
                std::printf("%-12s %-12s %4zu %12.2e\n", levelName(level).c_str(), shape.name, n, error);
                EXPECT_LT(error, 0.01) << levelName(level) << " " << shape.name << " n " << n;
            }
        }
    }
}

TEST(QuantizedMatmul, DequantizesRows)
{
    std::mt19937 random(3);
    Fixture fixture(4, 128, 64, engine::DType::F16, random);
    std::vector<float> row(128);
    fixture.matrix().dequantizeRow(2, row.data());
    for (std::size_t c = 0; c < 128; ++c)
        EXPECT_FLOAT_EQ(row[c], float(fixture.weight(2, c)));
}

TEST(QuantizedMatmul, ChecksTheTensorsAgainstEachOther)
{
    std::vector<std::byte> storage(4096);
    auto view = [&](const char *name, engine::DType type, std::vector<std::size_t> shape) {
        engine::TensorView t;
        t.name = name;
        t.file = "model.safetensors";
        t.dtype = type;
        t.shape = shape;
        t.data = storage.data();
        std::size_t count = 1;
        for (auto s : shape)
            count *= s;
        t.byteSize = count * engine::dtypeSize(type);
        return t;
    };
    auto weight = view("w.weight", engine::DType::U32, {8, 16}); // 8 rows of 128 values
    auto scales = view("w.scales", engine::DType::F16, {8, 2});
    auto biases = view("w.biases", engine::DType::F16, {8, 2});
    auto matrix = QuantizedMatrix::fromTensors(weight, scales, biases, 64);
    EXPECT_EQ(matrix.rows, 8u);
    EXPECT_EQ(matrix.cols, 128u);

    EXPECT_THROW(QuantizedMatrix::fromTensors(weight, scales, biases, 32), Error);     // scales would be [8, 4]
    EXPECT_THROW(QuantizedMatrix::fromTensors(weight, scales, biases, 48), Error);     // unsupported group
    EXPECT_THROW(QuantizedMatrix::fromTensors(view("w.weight", engine::DType::F16, {8, 16}), scales, biases, 64), Error);
    EXPECT_THROW(QuantizedMatrix::fromTensors(weight, scales, view("w.biases", engine::DType::BF16, {8, 2}), 64), Error);
    EXPECT_THROW(QuantizedMatrix::fromTensors(weight, view("w.scales", engine::DType::I8, {8, 2}), biases, 64), Error);
}
