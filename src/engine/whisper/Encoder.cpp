#include "Encoder.h"

#include "Error.h"
#include "VectorMath.h"

#include <algorithm>

namespace whisper {

Encoder::Encoder(const Model& model)
    : m_model(model)
{
}

std::span<const float> Encoder::encode(std::span<const float> features, engine::ThreadPool& pool)
{
    const ModelConfig& config = m_model.config();
    const EncoderWeights& weights = m_model.encoder();
    const auto mels = static_cast<std::size_t>(config.melCount);
    const auto d = static_cast<std::size_t>(config.width);
    const auto frames = static_cast<std::size_t>(kWindowFrames);
    const auto n = static_cast<std::size_t>(config.audioContext); // frames / 2
    const auto ffn = static_cast<std::size_t>(config.encoderFfnWidth);
    if (features.size() != mels * frames)
        throw Error("The encoder was given features of the wrong size.");

    // Convolution 1: kernel 3, padding 1, mels → width channels, as a product with
    // the unrolled input: columns[t][c·3 + j] = features[c][t + j − 1].
    m_columns.assign(frames * mels * 3, 0.0f);
    pool.parallelFor(frames, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            for (std::size_t c = 0; c < mels; ++c) {
                for (std::size_t j = 0; j < 3; ++j) {
                    const std::size_t source = t + j;
                    if (source >= 1 && source <= frames)
                        m_columns[t * mels * 3 + c * 3 + j] = features[c * frames + source - 1];
                }
            }
        }
    }, 64);
    m_conv1.resize(frames * d);
    layers::linearByBlas(weights.conv1, m_columns.data(), frames, m_conv1.data(), m_widened, pool);
    layers::gelu(m_conv1.data(), m_conv1.size(), pool);

    // Convolution 2: kernel 3, stride 2, padding 1: columns[t][c·3 + j] = conv1[2t + j − 1][c].
    m_columns.assign(n * d * 3, 0.0f);
    pool.parallelFor(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            for (std::size_t j = 0; j < 3; ++j) {
                const std::size_t source = 2 * t + j;
                if (source < 1 || source > frames)
                    continue;
                const float* row = m_conv1.data() + (source - 1) * d;
                float* columns = m_columns.data() + t * d * 3;
                for (std::size_t c = 0; c < d; ++c)
                    columns[c * 3 + j] = row[c];
            }
        }
    }, 16);
    m_hidden.resize(n * d);
    layers::linearByBlas(weights.conv2, m_columns.data(), n, m_hidden.data(), m_widened, pool);
    // GELU, then the sinusoidal positions.
    pool.parallelFor(n, [&](std::size_t begin, std::size_t end) {
        float* rows = m_hidden.data() + begin * d;
        vectormath::gelu(rows, (end - begin) * d);
        for (std::size_t i = 0; i < (end - begin) * d; ++i)
            rows[i] += weights.positions[begin * d + i];
    }, 16);

    m_normed.resize(n * d);
    m_queryKeyValue.resize(n * 3 * d);
    m_mixed.resize(n * d);
    m_ffn.resize(n * ffn);
    const auto heads = static_cast<std::size_t>(config.encoderHeads);
    for (const EncoderLayer& layer : weights.layers) {
        // Self-attention block, pre-norm with a residual connection.
        layers::layerNorm(layer.attentionNorm, m_hidden.data(), n, d, m_normed.data(), pool);
        const Linear* projections[] = {&layer.attention.query, &layer.attention.key, &layer.attention.value};
        layers::linearsByBlas(projections, m_normed.data(), n, m_queryKeyValue.data(), m_widened, pool);
        const float* query = m_queryKeyValue.data();
        layers::attentionByMatrices(query, query + d, query + 2 * d, 3 * d, n, d, heads, m_mixed.data(), m_headMajor, pool);
        layers::linearByBlas(layer.attention.out, m_mixed.data(), n, m_hidden.data(), m_widened, pool, true);

        // Feed-forward block: width → ffn → width with GELU.
        layers::layerNorm(layer.mlpNorm, m_hidden.data(), n, d, m_normed.data(), pool);
        layers::linearByBlas(layer.fc1, m_normed.data(), n, m_ffn.data(), m_widened, pool);
        layers::gelu(m_ffn.data(), m_ffn.size(), pool);
        layers::linearByBlas(layer.fc2, m_ffn.data(), n, m_hidden.data(), m_widened, pool, true);
    }
    layers::layerNorm(weights.finalNorm, m_hidden.data(), n, d, m_hidden.data(), pool);
    return m_hidden;
}

} // namespace whisper
