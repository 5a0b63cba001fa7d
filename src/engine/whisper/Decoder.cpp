/*
 * Runs Whisper's text decoder over one audio window. setAudio projects the encoded window into
 * each layer's cross-attention keys and values once and resets the text length; it must come
 * before feed. feed embeds tokens at positions following the cached length, writes their
 * self-attention keys and values into a per-layer cache, and returns logits from the tied token
 * embedding. Several tokens go through whole-matrix layer calls, while one token goes through
 * step, which fuses each stage into a single pool loop and hands the pool prefetch plans for
 * coming weights. rewind shortens the cached length so later tokens overwrite earlier entries.
 */
#include "Decoder.h"

#include "Error.h"

#include "VectorMath.h"

#include "common/Half.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace whisper {

namespace {

// Output rows per task of a one-token projection.
constexpr std::size_t kStepRows = 16;

// y[begin, end) = W[begin, end)·x + bias[begin, end): a slice of one token's projection
// (no bias when empty). Inside a loop of `pool` the product runs on the calling thread.
void projectRows(const engine::WeightMatrix& w, std::span<const float> bias, const float* x, float* y, std::size_t begin,
                 std::size_t end, engine::ThreadPool& pool)
{
    // The slice begins `begin` rows into W, each row cols elements of the stored type; e.g. rows
    // 32 to 48 of a 384-column F16 matrix start 32·384·2 = 24576 bytes in.
    const engine::WeightMatrix slice{w.dtype, static_cast<const char*>(w.data) + begin * w.cols * engine::dtypeSize(w.dtype),
                                     end - begin, w.cols};
    engine::gemv(slice, x, y + begin, pool);
    if (!bias.empty()) {
        for (std::size_t i = begin; i < end; ++i)
            y[i] += bias[i];
    }
}

// What a loop of projectEach() over these weights reads, for ThreadPool::prefetchAfterNextLoop().
template <std::size_t N>
engine::PrefetchPlan projectionReads(const std::array<const engine::WeightMatrix*, N>& weights)
{
    engine::PrefetchPlan plan;
    for (const engine::WeightMatrix* w : weights) {
        // Items round up, so a 100-row matrix gives 7 items, the last covering 4 rows. Each
        // matrix's items follow the previous ones', matching projectEach's numbering.
        const std::size_t items = (w->rows + kStepRows - 1) / kStepRows;
        plan.add(w->data, plan.itemCount, plan.itemCount + items, kStepRows * w->cols * engine::dtypeSize(w->dtype));
        plan.itemCount += items;
    }
    return plan;
}

engine::PrefetchPlan projectionReads(const Linear& layer)
{
    return projectionReads<1>({&layer.weight});
}

// What one token's attention over a cross-attention cache reads, by block of each head.
engine::PrefetchPlan crossAttentionReads(const layers::HeadMajorCache& cache)
{
    engine::PrefetchPlan plan;
    // One item per (head, block) pair, numbered as in step's cross-attention loop, and each item
    // reads one block of 16-bit keys and one of values.
    plan.itemCount = cache.heads * cache.blocks();
    const std::size_t blockBytes = cache.blockSize() * sizeof(std::uint16_t);
    plan.add(cache.keys.data(), 0, plan.itemCount, blockBytes);
    plan.add(cache.valuesT.data(), 0, plan.itemCount, blockBytes);
    return plan;
}

// The products of one token with several layers, out_i = W_i·x + bias_i, as one loop
// over all their rows; finish(i, begin, end) then runs on each task's rows of layer i
// within the same task, so that what follows the products needs no loop of its own.
template <std::size_t N, typename Finish>
void projectEach(const std::array<std::pair<const Linear*, float*>, N>& products, const float* x, engine::ThreadPool& pool,
                 Finish finish)
{
    // firstChunk[i] is layer i's first item; e.g. three 384-row layers give 0, 24, 48 and a total
    // of 72.
    std::array<std::size_t, N + 1> firstChunk{}; // of each layer, in the loop's items
    for (std::size_t i = 0; i < N; ++i)
        firstChunk[i + 1] = firstChunk[i] + (products[i].first->weight.rows + kStepRows - 1) / kStepRows;
    pool.parallelFor(firstChunk[N], [&](std::size_t first, std::size_t last) {
        for (std::size_t chunk = first; chunk < last;) {
            std::size_t i = 0;
            // A task's range may span layers, so each pass finds the layer of the current item and
            // handles only that layer's part of the range.
            while (chunk >= firstChunk[i + 1])
                ++i;
            const std::size_t until = std::min(last, firstChunk[i + 1]);
            const auto& [layer, y] = products[i];
            const std::size_t begin = (chunk - firstChunk[i]) * kStepRows;
            // Clamped to the layer's rows because its last item may cover fewer than kStepRows.
            const std::size_t end = std::min(layer->weight.rows, (until - firstChunk[i]) * kStepRows);
            projectRows(layer->weight, layer->bias, x, y, begin, end, pool);
            finish(i, begin, end);
            chunk = until;
        }
    });
}

template <typename Finish>
void project(const Linear& layer, const float* x, float* y, engine::ThreadPool& pool, Finish finish)
{
    projectEach<1>({{{&layer, y}}}, x, pool, [&](std::size_t, std::size_t begin, std::size_t end) { finish(begin, end); });
}

} // namespace

Decoder::Decoder(const Model& model)
    : m_model(model)
{
    const ModelConfig& config = model.config();
    const auto layerCount = static_cast<std::size_t>(config.decoderLayers);
    const auto d = static_cast<std::size_t>(config.width);
    m_cross.resize(layerCount);
    // Self-attention caches hold textContext rows of width floats per layer, one for keys and one
    // for values, allocated once at full context.
    m_selfKeys.resize(layerCount * static_cast<std::size_t>(config.textContext) * d);
    m_selfValues.resize(m_selfKeys.size());
    // One counter per head, reused by step for both its self- and cross-attention stages.
    m_headProgress = std::make_unique<std::atomic<std::size_t>[]>(static_cast<std::size_t>(config.decoderHeads));
}

void Decoder::setAudio(std::span<const float> encoded, engine::ThreadPool& pool)
{
    const ModelConfig& config = m_model.config();
    const auto d = static_cast<std::size_t>(config.width);
    const auto n = static_cast<std::size_t>(config.audioContext);
    // The window must hold exactly audioContext rows of width floats.
    if (encoded.size() != n * d)
        throw Error("The decoder was given an encoded window of the wrong size.");
    m_crossKeys.resize(n * d);
    m_crossValues.resize(n * d);
    const auto heads = static_cast<std::size_t>(config.decoderHeads);
    // Keys and values are projected into the shared buffers for each layer and handed to that
    // layer's head-major cache by assign.
    for (std::size_t l = 0; l < m_cross.size(); ++l) {
        const Attention& cross = m_model.decoder().layers[l].crossAttention;
        layers::linearByPanels(cross.key, encoded.data(), n, m_crossKeys.data(), m_panels, pool);
        layers::linearByPanels(cross.value, encoded.data(), n, m_crossValues.data(), m_panels, pool);
        m_cross[l].assign(m_crossKeys.data(), m_crossValues.data(), n, d, heads);
    }
    // A new window restarts the text at length 0, so the next tokens overwrite the earlier
    // self-attention entries.
    m_length = 0;
    m_hasAudio = true;
}

layers::HeadRows Decoder::selfRows(std::vector<float>& cache, std::size_t layer) const
{
    const ModelConfig& config = m_model.config();
    const auto capacity = static_cast<std::size_t>(config.textContext), d = static_cast<std::size_t>(config.width);
    // Layer l's rows start l·capacity·width floats in; the third value is the per-head width,
    // width / decoderHeads.
    return {cache.data() + layer * capacity * d, capacity, d / static_cast<std::size_t>(config.decoderHeads)};
}

void Decoder::rewind(std::size_t length)
{
    // Only shortens: a larger length leaves m_length unchanged, and entries past the new length
    // are overwritten by later feeds.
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
        // Ids outside [0, vocabularySize) are rejected before they index the embedding.
        if (tokens[i] < 0 || static_cast<std::size_t>(tokens[i]) >= vocabulary)
            throw Error("The decoder was given the token " + std::to_string(tokens[i]) + ", outside its vocabulary.");
        const auto row = static_cast<std::size_t>(tokens[i]);
        float* out = m_hidden.data() + i * d;
        // The embedding row is widened to float according to its stored type, and every type other
        // than F32 and F16 is read as BF16.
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
        // Positions continue from the cached length, so the i-th new token gets position m_length
        // + i.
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
    // The new token attends to every cached position plus its own.
    const std::size_t visible = m_length + 1;

    // One token: every stage is a single loop over the pool, and whatever only needs
    // its own rows (bias, residual, GELU, the query's scale) is done inside the
    // product's tasks. A head's self-attention runs as soon as its query, key and value
    // are complete, in the loop that computes them; cross-attention runs in blocks of
    // positions, so that a model's few heads still give every thread an even share.
    const std::size_t crossBlocks = m_cross.empty() ? 0 : m_cross.front().blocks();
    // All layers' caches are built from the same n, width and heads in setAudio, so layer 0's
    // block layout serves every layer; crossScores counts whole blocks' positions.
    const std::size_t crossScores = crossBlocks * (m_cross.empty() ? 0 : m_cross.front().blockPositions);
    m_normed.resize(d);
    m_query.resize(d);
    m_newKey.resize(d);
    m_newValue.resize(d);
    m_mixed.resize(d);
    m_projected.resize(d);
    m_ffn.resize(static_cast<std::size_t>(config.decoderFfnWidth));
    m_parts.resize(heads * crossBlocks);
    // These buffers serve both attentions: self-attention uses one hw slot and one context-long
    // score row per head, cross-attention one per (head, block), and max(…, 1) keeps the per-head
    // slots when there are no blocks.
    m_partMixed.resize(heads * std::max<std::size_t>(crossBlocks, 1) * hw);
    m_scores.resize(heads * std::max(context, crossScores));
    float* hidden = m_hidden.data();
    const auto addToHidden = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            hidden[i] += m_projected[i];
    };
    const auto scaleQuery = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            m_query[i] *= scale;
    };
    // Between two loops the threads that finish first fetch what they read in the loop
    // after next (ThreadPool::prefetchAfterNextLoop()), given just before each loop.
    const auto qkvReads = [&](const DecoderLayer& layer) {
        const Attention& self = layer.selfAttention;
        return projectionReads<3>({&self.query.weight, &self.key.weight, &self.value.weight});
    };
    for (std::size_t l = 0; l < weights.layers.size(); ++l) {
        const DecoderLayer& layer = weights.layers[l];
        const layers::HeadRows keys = selfRows(m_selfKeys, l), values = selfRows(m_selfValues, l);
        const bool lastLayer = l + 1 == weights.layers.size();

        // Causal self-attention: the query, key and value in one loop (the new key and
        // value go into the cache); the thread that completes a head's rows of all three
        // attends with that head at once.
        layers::layerNorm(layer.selfAttentionNorm, hidden, 1, d, m_normed.data(), pool);
        const Attention& self = layer.selfAttention;
        // Counters restart every layer; a head is complete once query, key and value have each
        // written its hw rows, 3·hw in all.
        for (std::size_t h = 0; h < heads; ++h)
            m_headProgress[h].store(0, std::memory_order_relaxed);
        const auto attendSelf = [&](std::size_t h) {
            float* mixed = m_partMixed.data() + h * hw;
            const layers::AttentionPart part = layers::attendRows(m_query.data() + h * hw, keys.row(h, 0), values.row(h, 0),
                                                                  visible, hw, m_scores.data() + h * context, mixed, pool);
            // Self-attention yields one part per head, combined here into the head's slice of
            // m_mixed.
            layers::combineParts(&part, mixed, 1, hw, m_mixed.data() + h * hw);
        };
        pool.prefetchAfterNextLoop(projectionReads(self.out));
        projectEach<3>({{{&self.query, m_query.data()}, {&self.key, m_newKey.data()}, {&self.value, m_newValue.data()}}},
                       m_normed.data(), pool, [&](std::size_t i, std::size_t begin, std::size_t end) {
                           // Item 0 is the query, scaled in place by 1/√hw. Keys and values go
                           // into the cache at row m_length of their head; e.g. with hw = 64,
                           // element 70 lands in head 1, column 6.
                           if (i == 0) {
                               scaleQuery(begin, end);
                           } else {
                               const layers::HeadRows& rows = i == 1 ? keys : values;
                               const float* row = i == 1 ? m_newKey.data() : m_newValue.data();
                               for (std::size_t j = begin; j < end; ++j)
                                   rows.row(j / hw, m_length)[j % hw] = row[j];
                           }
                           for (std::size_t j = begin; j < end;) {
                               const std::size_t h = j / hw, until = std::min(end, (h + 1) * hw);
                               // fetch_add returns the earlier count, so only the task whose rows
                               // bring the head to 3·hw attends, and acq_rel makes the other
                               // tasks' writes for that head visible to it.
                               if (m_headProgress[h].fetch_add(until - j, std::memory_order_acq_rel) + (until - j) == 3 * hw)
                                   attendSelf(h);
                               j = until;
                           }
                       });
        pool.prefetchAfterNextLoop(projectionReads(layer.crossAttention.query));
        project(self.out, m_mixed.data(), m_projected.data(), pool, addToHidden);

        // Cross-attention over the window's cache.
        layers::layerNorm(layer.crossAttentionNorm, hidden, 1, d, m_normed.data(), pool);
        pool.prefetchAfterNextLoop(crossAttentionReads(m_cross[l]));
        project(layer.crossAttention.query, m_normed.data(), m_query.data(), pool, scaleQuery);
        pool.prefetchAfterNextLoop(projectionReads(layer.crossAttention.out));
        // The thread that finishes a head's last block combines its blocks.
        for (std::size_t h = 0; h < heads; ++h)
            m_headProgress[h].store(0, std::memory_order_relaxed);
        pool.parallelFor(heads * crossBlocks, [&](std::size_t first, std::size_t last) {
            for (std::size_t item = first; item < last; ++item) {
                const std::size_t h = item / crossBlocks;
                // Each item writes its scores and partial mix to its own slot, so concurrent tasks
                // never share memory.
                m_parts[item] = layers::attendBlock(m_query.data() + h * hw, m_cross[l], h, item % crossBlocks,
                                                    m_scores.data() + item * m_cross[l].blockPositions,
                                                    m_partMixed.data() + item * hw, pool);
                // The task that adds the head's last block, bringing the count to crossBlocks,
                // combines all of that head's parts.
                if (m_headProgress[h].fetch_add(1, std::memory_order_acq_rel) + 1 == crossBlocks)
                    layers::combineParts(m_parts.data() + h * crossBlocks, m_partMixed.data() + h * crossBlocks * hw,
                                         crossBlocks, hw, m_mixed.data() + h * hw);
            }
        });
        pool.prefetchAfterNextLoop(projectionReads(layer.fc1));
        project(layer.crossAttention.out, m_mixed.data(), m_projected.data(), pool, addToHidden);

        // Feed-forward block, GELU in the first product's tasks.
        layers::layerNorm(layer.mlpNorm, hidden, 1, d, m_normed.data(), pool);
        pool.prefetchAfterNextLoop(projectionReads(layer.fc2));
        project(layer.fc1, m_normed.data(), m_ffn.data(), pool,
                [&](std::size_t begin, std::size_t end) { vectormath::gelu(m_ffn.data() + begin, end - begin); });
        // After the last layer the next weights read are the embedding rows for the logits;
        // otherwise they are the next layer's query, key and value.
        pool.prefetchAfterNextLoop(lastLayer ? projectionReads<1>({&weights.tokenEmbedding}) : qkvReads(weights.layers[l + 1]));
        project(layer.fc2, m_ffn.data(), m_projected.data(), pool, addToHidden);
    }
    // The length grows only after every layer has written its entry at row m_length.
    m_length += 1;

    // Logits from the token embedding (tied output projection), [vocabulary].
    layers::layerNorm(weights.finalNorm, hidden, 1, d, m_normed.data(), pool);
    m_logits.resize(vocabulary);
    // Items of 16 vocabulary rows; each task projects its range, clamped at the vocabulary's end.
    pool.parallelFor((vocabulary + kStepRows - 1) / kStepRows, [&](std::size_t first, std::size_t last) {
        projectRows(weights.tokenEmbedding, {}, m_normed.data(), m_logits.data(), first * kStepRows,
                    std::min(vocabulary, last * kStepRows), pool);
    });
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
    // Fails before anything is embedded, so a refused call leaves the cache and length as they
    // were.
    if (!m_hasAudio)
        throw Error("The decoder has no audio window.");
    if (m_length + n > context)
        throw Error("The decoder's text context of " + std::to_string(context) + " tokens is full.");

    embed(tokens);
    // A single token takes the fused path, and step advances m_length itself.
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
        const layers::HeadRows keys = selfRows(m_selfKeys, l), values = selfRows(m_selfValues, l);

        // Causal self-attention; the new keys and values go into the cache.
        layers::layerNorm(layer.selfAttentionNorm, m_hidden.data(), n, d, m_normed.data(), pool);
        layers::linear(layer.selfAttention.query, m_normed.data(), n, m_query.data(), pool);
        // m_projected briefly holds the keys, then the values, which store writes into the cache
        // starting at row m_length.
        layers::linear(layer.selfAttention.key, m_normed.data(), n, m_projected.data(), pool);
        keys.store(m_projected.data(), n, heads, m_length);
        layers::linear(layer.selfAttention.value, m_normed.data(), n, m_projected.data(), pool);
        values.store(m_projected.data(), n, heads, m_length);
        // Causal attention over m_length + n positions, the cached tokens followed by the new
        // ones.
        layers::attention(m_query.data(), n, keys, values, m_length + n, heads, true, m_mixed.data(), pool);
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
    // Advanced only after all layers have used the old length as their write position.
    m_length += n;

    // Logits from the token embedding (tied output projection), [n × vocabulary].
    layers::layerNorm(weights.finalNorm, m_hidden.data(), n, d, m_normed.data(), pool);
    m_logits.resize(n * vocabulary);
    // One row of logits per fed token, [n × vocabulary].
    engine::gemm(weights.tokenEmbedding, m_normed.data(), n, m_logits.data(), pool);
    return m_logits;
}

} // namespace whisper
