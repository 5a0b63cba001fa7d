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

    // Convolution 1: kernel 3, padding 1, mels → width channels. Each frame's taps are the
    // rows of it and its two neighbours, so the features go frame by frame between zero
    // rows for the padding.
    m_frames.assign((frames + 2) * mels, 0.0f);
    pool.parallelFor(frames, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (std::size_t c = 0; c < mels; ++c)
                m_frames[(t + 1) * mels + c] = features[c * frames + t];
    }, 64);
    m_conv1.resize((frames + 1) * d);
    std::fill_n(m_conv1.begin(), d, 0.0f);
    layers::convolutionByPanels(weights.conv1, m_frames.data(), mels, 3, frames, m_conv1.data() + d, m_panels, pool,
                                layers::Output::Gelu);

    // Convolution 2: kernel 3, stride 2, padding 1: position t reads the rows 2t − 1 to
    // 2t + 1 of the first, which follow its zero row.
    m_hidden.resize(n * d);
    layers::convolutionByPanels(weights.conv2, m_conv1.data(), 2 * d, 3, n, m_hidden.data(), m_panels, pool,
                                layers::Output::Gelu);
    // The sinusoidal positions.
    pool.parallelFor(n * d, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            m_hidden[i] += weights.positions[i];
    }, 4096);

    m_normed.resize(n * d);
    m_queryKeyValue.resize(n * 3 * d);
    m_mixed.resize(n * d);
    m_ffn.resize(n * ffn);
    const auto heads = static_cast<std::size_t>(config.encoderHeads);
    for (const EncoderLayer& layer : weights.layers) {
        // Self-attention block, pre-norm with a residual connection.
        layers::layerNorm(layer.attentionNorm, m_hidden.data(), n, d, m_normed.data(), pool);
        const Linear* projections[] = {&layer.attention.query, &layer.attention.key, &layer.attention.value};
        layers::linearsByPanels(projections, m_normed.data(), n, m_queryKeyValue.data(), m_panels, pool);
        const float* query = m_queryKeyValue.data();
        layers::attentionByMatrices(query, query + d, query + 2 * d, 3 * d, n, d, heads, m_mixed.data(), m_headMajor, pool);
        layers::linearByPanels(layer.attention.out, m_mixed.data(), n, m_hidden.data(), m_panels, pool, layers::Output::AddTo);

        // Feed-forward block: width → ffn → width with GELU.
        layers::layerNorm(layer.mlpNorm, m_hidden.data(), n, d, m_normed.data(), pool);
        layers::linearByPanels(layer.fc1, m_normed.data(), n, m_ffn.data(), m_panels, pool, layers::Output::Gelu);
        layers::linearByPanels(layer.fc2, m_ffn.data(), n, m_hidden.data(), m_panels, pool, layers::Output::AddTo);
    }
    layers::layerNorm(weights.finalNorm, m_hidden.data(), n, d, m_hidden.data(), pool);
    return m_hidden;
}

} // namespace whisper
