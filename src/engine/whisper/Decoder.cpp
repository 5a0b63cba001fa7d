#include "Decoder.h"

#include "Error.h"

#include "common/Half.h"

#include <cstring>

namespace whisper {

Decoder::Decoder(const Model& model)
    : m_model(model)
{
    const ModelConfig& config = model.config();
    const auto layerCount = static_cast<std::size_t>(config.decoderLayers);
    const auto d = static_cast<std::size_t>(config.width);
    m_cross.resize(layerCount);
    m_selfKeys.resize(layerCount * static_cast<std::size_t>(config.textContext) * d);
    m_selfValues.resize(m_selfKeys.size());
}

void Decoder::setAudio(std::span<const float> encoded, engine::ThreadPool& pool)
{
    const ModelConfig& config = m_model.config();
    const auto d = static_cast<std::size_t>(config.width);
    const auto n = static_cast<std::size_t>(config.audioContext);
    if (encoded.size() != n * d)
        throw Error("The decoder was given an encoded window of the wrong size.");
    m_crossKeys.resize(n * d);
    m_crossValues.resize(n * d);
    const auto heads = static_cast<std::size_t>(config.decoderHeads);
    for (std::size_t l = 0; l < m_cross.size(); ++l) {
        const Attention& cross = m_model.decoder().layers[l].crossAttention;
        layers::linearByBlas(cross.key, encoded.data(), n, m_crossKeys.data(), m_widened, pool);
        layers::linearByBlas(cross.value, encoded.data(), n, m_crossValues.data(), m_widened, pool);
        m_cross[l].assign(m_crossKeys.data(), m_crossValues.data(), n, d, heads);
    }
    m_length = 0;
    m_hasAudio = true;
}

void Decoder::rewind(std::size_t length)
{
    m_length = std::min(m_length, length);
}

std::span<const float> Decoder::feed(std::span<const int> tokens, engine::ThreadPool& pool)
{
    const ModelConfig& config = m_model.config();
    const DecoderWeights& weights = m_model.decoder();
    const auto d = static_cast<std::size_t>(config.width);
    const auto n = tokens.size();
    const auto context = static_cast<std::size_t>(config.textContext);
    const auto vocabulary = static_cast<std::size_t>(config.vocabularySize);
    const auto ffn = static_cast<std::size_t>(config.decoderFfnWidth);
    const auto heads = static_cast<std::size_t>(config.decoderHeads);
    if (!m_hasAudio)
        throw Error("The decoder has no audio window.");
    if (m_length + n > context)
        throw Error("The decoder's text context of " + std::to_string(context) + " tokens is full.");

    // Token embedding plus learned position, [n × width].
    m_hidden.resize(n * d);
    const engine::WeightMatrix& embedding = weights.tokenEmbedding;
    for (std::size_t i = 0; i < n; ++i) {
        if (tokens[i] < 0 || static_cast<std::size_t>(tokens[i]) >= vocabulary)
            throw Error("The decoder was given the token " + std::to_string(tokens[i]) + ", outside its vocabulary.");
        const auto row = static_cast<std::size_t>(tokens[i]);
        float* out = m_hidden.data() + i * d;
        switch (embedding.dtype) {
        case engine::DType::F32:
            std::memcpy(out, static_cast<const float*>(embedding.data) + row * d, d * sizeof(float));
            break;
        case engine::DType::F16:
            engine::convertF16ToF32(static_cast<const std::uint16_t*>(embedding.data) + row * d, out, d);
            break;
        default:
            engine::convertBf16ToF32(static_cast<const std::uint16_t*>(embedding.data) + row * d, out, d);
            break;
        }
        const float* position = weights.positions.data() + (m_length + i) * d;
        for (std::size_t j = 0; j < d; ++j)
            out[j] += position[j];
    }

    m_normed.resize(n * d);
    m_query.resize(n * d);
    m_mixed.resize(n * d);
    m_projected.resize(n * d);
    m_ffn.resize(n * ffn);
    const auto addInto = [&](const std::vector<float>& delta) {
        for (std::size_t i = 0; i < n * d; ++i)
            m_hidden[i] += delta[i];
    };
    for (std::size_t l = 0; l < weights.layers.size(); ++l) {
        const DecoderLayer& layer = weights.layers[l];
        float* keys = m_selfKeys.data() + l * context * d;
        float* values = m_selfValues.data() + l * context * d;

        // Causal self-attention; the new keys and values go straight into the cache.
        layers::layerNorm(layer.selfAttentionNorm, m_hidden.data(), n, d, m_normed.data(), pool);
        layers::linear(layer.selfAttention.query, m_normed.data(), n, m_query.data(), pool);
        layers::linear(layer.selfAttention.key, m_normed.data(), n, keys + m_length * d, pool);
        layers::linear(layer.selfAttention.value, m_normed.data(), n, values + m_length * d, pool);
        layers::attention(m_query.data(), n, keys, values, m_length + n, d, heads, true, m_mixed.data(), pool);
        layers::linear(layer.selfAttention.out, m_mixed.data(), n, m_projected.data(), pool);
        addInto(m_projected);

        // Cross-attention over the window's cached keys and values.
        layers::layerNorm(layer.crossAttentionNorm, m_hidden.data(), n, d, m_normed.data(), pool);
        layers::linear(layer.crossAttention.query, m_normed.data(), n, m_query.data(), pool);
        layers::attention(m_query.data(), n, m_cross[l], m_mixed.data(), pool);
        layers::linear(layer.crossAttention.out, m_mixed.data(), n, m_projected.data(), pool);
        addInto(m_projected);

        // Feed-forward block.
        layers::layerNorm(layer.mlpNorm, m_hidden.data(), n, d, m_normed.data(), pool);
        layers::linear(layer.fc1, m_normed.data(), n, m_ffn.data(), pool);
        layers::gelu(m_ffn.data(), m_ffn.size(), pool);
        layers::linear(layer.fc2, m_ffn.data(), n, m_projected.data(), pool);
        addInto(m_projected);
    }
    m_length += n;

    // Logits from the token embedding (tied output projection), [n × vocabulary].
    layers::layerNorm(weights.finalNorm, m_hidden.data(), n, d, m_normed.data(), pool);
    m_logits.resize(n * vocabulary);
    engine::gemm(embedding, m_normed.data(), n, m_logits.data(), pool);
    return m_logits;
}

} // namespace whisper
