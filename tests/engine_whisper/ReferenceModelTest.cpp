// The encoder and decoder against a direct double-precision implementation of the
// Whisper network (plain convolution and attention loops, no caches), on the tiny model.
#include "RandomCheckpoint.h"
#include "TempDir.h"
#include "TestVocabulary.h"

#include "whisper/Converter.h"
#include "whisper/Decoder.h"
#include "whisper/Encoder.h"
#include "whisper/Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Matrix = std::vector<double>; // row-major

// Reads the weight as 32-bit floats, so the checkpoint must be F32. Rows are output units and cols
// are inputs.
double at(const engine::WeightMatrix& w, std::size_t row, std::size_t col)
{
    return static_cast<const float*>(w.data)[row * w.cols + col];
}

// y [n × out] = x [n × in] · Wᵀ + b
Matrix linear(const whisper::Linear& layer, const Matrix& x, std::size_t n)
{
    // Weights are stored [out, in]. An empty bias means the layer has none, as for the key
    // projection.
    const std::size_t in = layer.weight.cols, out = layer.weight.rows;
    Matrix y(n * out);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t o = 0; o < out; ++o) {
            double sum = layer.bias.empty() ? 0.0 : layer.bias[o];
            for (std::size_t c = 0; c < in; ++c)
                sum += x[i * in + c] * at(layer.weight, o, c);
            y[i * out + o] = sum;
        }
    return y;
}

// For each row: the mean and the population variance over d channels, epsilon 1e-5 inside the
// square root, then gain and bias.
Matrix norm(const whisper::LayerNorm& ln, const Matrix& x, std::size_t n, std::size_t d)
{
    Matrix y(n * d);
    for (std::size_t i = 0; i < n; ++i) {
        double mean = 0, var = 0;
        for (std::size_t j = 0; j < d; ++j)
            mean += x[i * d + j] / double(d);
        for (std::size_t j = 0; j < d; ++j)
            var += (x[i * d + j] - mean) * (x[i * d + j] - mean) / double(d);
        for (std::size_t j = 0; j < d; ++j)
            y[i * d + j] = (x[i * d + j] - mean) / std::sqrt(var + 1e-5) * ln.weight[j] + ln.bias[j];
    }
    return y;
}

// The exact erf form of GELU, not the tanh approximation.
void gelu(Matrix& x)
{
    for (double& v : x)
        v = 0.5 * v * (1 + std::erf(v / std::sqrt(2.0)));
}

// Each head uses its own slice of hw = d / heads channels, 16 for width 32 and two heads. Causal
// rows skip keys after the query, whose weights stay 0.
Matrix attend(const whisper::Attention& a, const Matrix& xq, std::size_t nq, const Matrix& xkv, std::size_t nk, std::size_t d,
              std::size_t heads, bool causal)
{
    const Matrix q = linear(a.query, xq, nq), k = linear(a.key, xkv, nk), v = linear(a.value, xkv, nk);
    const std::size_t hw = d / heads;
    Matrix mixed(nq * d);
    for (std::size_t h = 0; h < heads; ++h)
        for (std::size_t i = 0; i < nq; ++i) {
            std::vector<double> w(nk, 0.0);
            double total = 0;
            for (std::size_t t = 0; t < nk; ++t) {
                if (causal && t > i)
                    continue;
                double dot = 0;
                for (std::size_t j = 0; j < hw; ++j)
                    dot += q[i * d + h * hw + j] * k[t * d + h * hw + j];
                // Scores are scaled by 1/√hw. Dividing by total below turns them into the softmax.
                w[t] = std::exp(dot / std::sqrt(double(hw)));
                total += w[t];
            }
            for (std::size_t t = 0; t < nk; ++t)
                for (std::size_t j = 0; j < hw; ++j)
                    mixed[i * d + h * hw + j] += w[t] / total * v[t * d + h * hw + j];
        }
    return linear(a.out, mixed, nq);
}

// x and delta must have the same size.
void add(Matrix& x, const Matrix& delta)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += delta[i];
}

Matrix referenceEncoder(const whisper::Model& model, const std::vector<float>& features)
{
    const auto& w = model.encoder();
    // Sizes of the tiny config: 80 mel rows of 3000 frames, halved to 1500 positions by the second
    // convolution.
    const std::size_t d = 32, mels = 80, frames = 3000, n = 1500;
    // Convolutions on [channel][time], kernel 3, padding 1; the second with stride 2.
    Matrix conv1(d * frames); // [d][t]
    // Weight column c*3+j pairs input channel c with tap j, which reads input time t+j-1. Taps
    // outside the range act as zero padding.
    for (std::size_t o = 0; o < d; ++o)
        for (std::size_t t = 0; t < frames; ++t) {
            double sum = w.conv1.bias[o];
            for (std::size_t c = 0; c < mels; ++c)
                for (std::size_t j = 0; j < 3; ++j)
                    if (t + j >= 1 && t + j - 1 < frames)
                        sum += at(w.conv1.weight, o, c * 3 + j) * features[c * frames + t + j - 1];
            conv1[o * frames + t] = sum;
        }
    gelu(conv1);
    Matrix x(n * d); // [t][d]
    // Output t reads conv1 times 2t-1, 2t and 2t+1. So t = 0 skips time -1, and t = 1499 reads
    // 2997..2999.
    for (std::size_t o = 0; o < d; ++o)
        for (std::size_t t = 0; t < n; ++t) {
            double sum = w.conv2.bias[o];
            for (std::size_t c = 0; c < d; ++c)
                for (std::size_t j = 0; j < 3; ++j)
                    if (2 * t + j >= 1 && 2 * t + j - 1 < frames)
                        sum += at(w.conv2.weight, o, c * 3 + j) * conv1[c * frames + 2 * t + j - 1];
            x[t * d + o] = sum;
        }
    gelu(x);
    // The encoder positions are laid out [t][d] and are added after the second GELU.
    for (std::size_t i = 0; i < n * d; ++i)
        x[i] += w.positions[i];
    // Pre-norm residual blocks: unmasked self-attention, then the feed-forward block, each added
    // to x.
    for (const auto& layer : w.layers) {
        add(x, attend(layer.attention, norm(layer.attentionNorm, x, n, d), n, norm(layer.attentionNorm, x, n, d), n, d, 2, false));
        Matrix h = linear(layer.fc1, norm(layer.mlpNorm, x, n, d), n);
        gelu(h);
        add(x, linear(layer.fc2, h, n));
    }
    return norm(w.finalNorm, x, n, d);
}

Matrix referenceDecoder(const whisper::Model& model, const Matrix& audio, const std::vector<int>& tokens)
{
    const auto& w = model.decoder();
    const std::size_t d = 32, n = tokens.size();
    Matrix x(n * d);
    // Each token's embedding row plus position row i. The tokens must be valid rows of the
    // embedding.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < d; ++j)
            x[i * d + j] = at(w.tokenEmbedding, static_cast<std::size_t>(tokens[i]), j) + w.positions[i * d + j];
    for (const auto& layer : w.layers) {
        const Matrix normed = norm(layer.selfAttentionNorm, x, n, d);
        add(x, attend(layer.selfAttention, normed, n, normed, n, d, 2, true));
        // Cross-attention keys and values come from the 1500 encoded rows.
        add(x, attend(layer.crossAttention, norm(layer.crossAttentionNorm, x, n, d), n, audio, 1500, d, 2, false));
        Matrix h = linear(layer.fc1, norm(layer.mlpNorm, x, n, d), n);
        gelu(h);
        add(x, linear(layer.fc2, h, n));
    }
    const Matrix out = norm(w.finalNorm, x, n, d);
    // The logits reuse the token embedding as the output matrix.
    Matrix logits(n * testvocab::kSize);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t v = 0; v < testvocab::kSize; ++v) {
            double sum = 0;
            for (std::size_t j = 0; j < d; ++j)
                sum += out[i * d + j] * at(w.tokenEmbedding, v, j);
            logits[i * testvocab::kSize + v] = sum;
        }
    return logits;
}

// Root of the summed squared error over the summed squared expected values, ‖a−e‖/‖e‖. actual
// needs at least expected.size() elements.
double relativeError(std::span<const float> actual, const Matrix& expected)
{
    double error = 0, total = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        error += (actual[i] - expected[i]) * (actual[i] - expected[i]);
        total += expected[i] * expected[i];
    }
    return std::sqrt(error / total);
}

} // namespace

TEST(ReferenceModel, EncoderAndDecoderMatchDirectDoublePrecisionNetwork)
{
    TempDir dir;
    // Seed 9, written in F32 so at() can read the weights as floats. The hub layout is then
    // converted and loaded like a real model.
    RandomCheckpoint{tinyConfig(testvocab::kSize), engine::DType::F32, 9}.write(dir / "hub", testvocab::entries());
    whisper::convertCheckpoint(dir / "hub", dir / "variant");
    const auto model = whisper::Model::load(dir / "variant");

    // Fixed seed 4 and normal(0, 0.5) features, laid out 80 × 3000 as referenceEncoder reads them.
    std::mt19937 random(4);
    std::normal_distribution<float> normal(0.0f, 0.5f);
    std::vector<float> features(80 * 3000);
    for (float& v : features)
        v = normal(random);

    engine::ThreadPool pool(3);
    whisper::Encoder encoder(*model);
    const auto encoded = encoder.encode(features, pool);
    const Matrix expectedAudio = referenceEncoder(*model, features);
    EXPECT_LT(relativeError(encoded, expectedAudio), 1e-5); // float rounding over two layers

    // A prompt, one timestamp and two words. The logits at every position are compared, not only
    // at the last one.
    const std::vector<int> tokens = {testvocab::kStart, testvocab::kGerman, testvocab::kTranscribe, testvocab::timestamp(0.4),
                                     testvocab::kWorld, testvocab::kPeriod};
    whisper::Decoder decoder(*model);
    // The reference decoder gets the double-precision audio, so its tolerance covers encoder
    // rounding as well as the f16 cross-attention cache.
    decoder.setAudio(encoded, pool);
    // Cross-attention keys and values are kept in f16 (11-bit mantissa).
    EXPECT_LT(relativeError(decoder.feed(tokens, pool), referenceDecoder(*model, expectedAudio, tokens)), 2e-3);
}
