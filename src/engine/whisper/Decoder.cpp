#include "Decoder.h"

#include "Error.h"

#include "VectorMath.h"

#include "common/Half.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace whisper {

namespace {

// Output rows per task of a one-token projection.
constexpr std::size_t kStepRows = 16;

// y[begin, end) = W[begin, end)·x + bias[begin, end): a slice of one token's projection.
// Inside a loop of `pool` the product runs on the calling thread.
void projectRows(const Linear& layer, const float* x, float* y, std::size_t begin, std::size_t end, engine::ThreadPool& pool)
{
    const engine::WeightMatrix& w = layer.weight;
    const engine::WeightMatrix slice{w.dtype, static_cast<const char*>(w.data) + begin * w.cols * engine::dtypeSize(w.dtype),
                                     end - begin, w.cols};
    engine::gemv(slice, x, y + begin, pool);
    if (!layer.bias.empty()) {
        for (std::size_t i = begin; i < end; ++i)
            y[i] += layer.bias[i];
    }
}

// y = W·x + bias for one token over the pool, then finish(begin, end) on each task's
// rows within the same task, so that what follows the product needs no loop of its own.
template <typename Finish>
void project(const Linear& layer, const float* x, float* y, engine::ThreadPool& pool, Finish finish)
{
    const std::size_t rows = layer.weight.rows;
    pool.parallelFor((rows + kStepRows - 1) / kStepRows, [&](std::size_t first, std::size_t last) {
        const std::size_t begin = first * kStepRows, end = std::min(rows, last * kStepRows);
        projectRows(layer, x, y, begin, end, pool);
        finish(begin, end);
    });
}

// One head of one token's causal self-attention: out [hw] from query [hw], scaled, over
// the first `visible` rows of keys and values (row stride width); scores [visible].
void attendSelf(const float* query, const float* keys, const float* values, std::size_t visible, std::size_t width,
                std::size_t hw, float* scores, float* out)
{
    for (std::size_t t = 0; t < visible; ++t)
        scores[t] = engine::dotF32(query, keys + t * width, hw);
    vectormath::softmax(scores, visible);
    std::fill(out, out + hw, 0.0f);
    for (std::size_t t = 0; t < visible; ++t) {
        const float* value = values + t * width;
        for (std::size_t j = 0; j < hw; ++j)
            out[j] += scores[t] * value[j];
    }
}

} // namespace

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
        layers::linearByPanels(cross.key, encoded.data(), n, m_crossKeys.data(), m_panels, pool);
        layers::linearByPanels(cross.value, encoded.data(), n, m_crossValues.data(), m_panels, pool);
        m_cross[l].assign(m_crossKeys.data(), m_crossValues.data(), n, d, heads);
    }
    m_length = 0;
    m_hasAudio = true;
}

void Decoder::rewind(std::size_t length)
{
    m_length = std::min(m_length, length);
}

void Decoder::embed(std::span<const int> tokens)
{
    const ModelConfig& config = m_model.config();
    const DecoderWeights& weights = m_model.decoder();
    const auto d = static_cast<std::size_t>(config.width);
    const auto n = tokens.size();
    const auto vocabulary = static_cast<std::size_t>(config.vocabularySize);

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
}

std::span<const float> Decoder::step(engine::ThreadPool& pool)
{
    const ModelConfig& config = m_model.config();
    const DecoderWeights& weights = m_model.decoder();
    const auto d = static_cast<std::size_t>(config.width);
    const auto context = static_cast<std::size_t>(config.textContext);
    const auto vocabulary = static_cast<std::size_t>(config.vocabularySize);
    const auto heads = static_cast<std::size_t>(config.decoderHeads);
    const std::size_t hw = d / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(hw));
    const std::size_t visible = m_length + 1;

    // One token: every stage is a single loop over the pool, and whatever only needs
    // its own rows (bias, residual, GELU) is done inside the product's tasks.
    m_normed.resize(d);
    m_query.resize(d);
    m_mixed.resize(d);
    m_projected.resize(d);
    m_ffn.resize(static_cast<std::size_t>(config.decoderFfnWidth));
    m_scores.resize(heads * std::max(context, static_cast<std::size_t>(config.audioContext))); // [heads × positions]
    const std::size_t scoreStride = m_scores.size() / heads;
    float* hidden = m_hidden.data();
    const auto addToHidden = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            hidden[i] += m_projected[i];
    };
    for (std::size_t l = 0; l < weights.layers.size(); ++l) {
        const DecoderLayer& layer = weights.layers[l];
        float* keys = m_selfKeys.data() + l * context * d;     // [context × width]
        float* values = m_selfValues.data() + l * context * d; // [context × width]
        float* newKey = keys + m_length * d;
        float* newValue = values + m_length * d;

        // Causal self-attention: the query, key and value of each head, then its
        // attention, in one task per head (the new key and value go into the cache).
        layers::layerNorm(layer.selfAttentionNorm, hidden, 1, d, m_normed.data(), pool);
        pool.parallelFor(heads, [&](std::size_t first, std::size_t last) {
            for (std::size_t h = first; h < last; ++h) {
                const std::size_t begin = h * hw, end = begin + hw;
                projectRows(layer.selfAttention.query, m_normed.data(), m_query.data(), begin, end, pool);
                projectRows(layer.selfAttention.key, m_normed.data(), newKey, begin, end, pool);
                projectRows(layer.selfAttention.value, m_normed.data(), newValue, begin, end, pool);
                for (std::size_t j = begin; j < end; ++j)
                    m_query[j] *= scale;
                attendSelf(m_query.data() + begin, keys + begin, values + begin, visible, d, hw,
                           m_scores.data() + h * scoreStride, m_mixed.data() + begin);
            }
        });
        project(layer.selfAttention.out, m_mixed.data(), m_projected.data(), pool, addToHidden);

        // Cross-attention over the window's cache: each head's query and attention in
        // one task.
        layers::layerNorm(layer.crossAttentionNorm, hidden, 1, d, m_normed.data(), pool);
        pool.parallelFor(heads, [&](std::size_t first, std::size_t last) {
            for (std::size_t h = first; h < last; ++h) {
                const std::size_t begin = h * hw, end = begin + hw;
                projectRows(layer.crossAttention.query, m_normed.data(), m_query.data(), begin, end, pool);
                for (std::size_t j = begin; j < end; ++j)
                    m_query[j] *= scale;
                layers::attendHead(m_query.data() + begin, m_cross[l], h, m_scores.data() + h * scoreStride,
                                   m_mixed.data() + begin, pool);
            }
        });
        project(layer.crossAttention.out, m_mixed.data(), m_projected.data(), pool, addToHidden);

        // Feed-forward block, GELU in the first product's tasks.
        layers::layerNorm(layer.mlpNorm, hidden, 1, d, m_normed.data(), pool);
        project(layer.fc1, m_normed.data(), m_ffn.data(), pool,
                [&](std::size_t begin, std::size_t end) { vectormath::gelu(m_ffn.data() + begin, end - begin); });
        project(layer.fc2, m_ffn.data(), m_projected.data(), pool, addToHidden);
    }
    m_length += 1;

    // Logits from the token embedding (tied output projection), [vocabulary].
    layers::layerNorm(weights.finalNorm, hidden, 1, d, m_normed.data(), pool);
    m_logits.resize(vocabulary);
    engine::gemv(weights.tokenEmbedding, m_normed.data(), m_logits.data(), pool);
    return m_logits;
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

    embed(tokens);
    if (n == 1)
        return step(pool);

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
    engine::gemm(weights.tokenEmbedding, m_normed.data(), n, m_logits.data(), pool);
    return m_logits;
}

} // namespace whisper
