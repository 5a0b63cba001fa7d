#pragma once

#include "Model.h"

#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace lm {

// Unmaps a session's key-value cache.
struct CacheUnmap {
    std::size_t bytes = 0;
    void operator()(std::uint16_t *cache) const;
};

// The run state of one generation: the key-value cache and the work buffers of the
// forward pass. The model is shared and read-only; one Session serves one thread.
class Session {
public:
    // `contextLimit` positions at most (capped at the model's own); the cache grows
    // as positions are used, so a short run does not pay for the whole context.
    Session(const Model &model, std::size_t contextLimit);

    // Runs the tokens at the next positions through the model and returns the logits
    // [vocab] of the last one. Throws lm::Error when they would pass the context limit.
    const std::vector<float> &forward(std::span<const TokenId> tokens);

    std::size_t position() const { return m_position; }
    std::size_t contextLimit() const { return m_contextLimit; }

private:
    // Key and value cache of `cache` = layer * kvHeads + head: [contextLimit, headDim], f16.
    std::uint16_t *keys(std::size_t cache) const;
    std::uint16_t *values(std::size_t cache) const;
    // Has the system back the cache's pages for the first `positions` positions and a
    // step beyond, in one call per buffer rather than one page fault per page.
    void backCache(std::size_t positions);
    void attention(std::size_t layer, std::size_t count);
    void blockAttention(std::size_t layer, std::size_t count);

    const Model &m_model;
    std::size_t m_contextLimit;
    std::size_t m_position = 0;
    // Half precision halves the cache, the largest buffer of a long context, at a
    // rounding far below the 4-bit weights'.
    // One run of the whole context per layer and key-value head, so that attention reads
    // a head's positions in one run: the keys of every layer and head, then the values.
    // Reserved whole but backed by memory only as positions come into use (backCache),
    // so that a short run does not pay for the whole context and the cache never moves
    // (growing it by copying stalled decoding for tens of milliseconds).
    std::unique_ptr<std::uint16_t[], CacheUnmap> m_cache;
    std::size_t m_backedPositions = 0;

    std::vector<float> m_x;       // [n, hidden] the residual stream
    std::vector<float> m_normed;  // [n, hidden]
    std::vector<float> m_q;       // [n, heads * headDim]
    std::vector<float> m_k;       // [n, kvHeads * headDim]
    std::vector<float> m_v;       // [n, kvHeads * headDim]
    std::vector<float> m_attn;    // [n, heads * headDim]
    std::vector<float> m_proj;    // [n, hidden]
    std::vector<float> m_gate;    // [n, intermediate]
    std::vector<float> m_up;      // [n, intermediate]
    std::vector<float> m_logits;  // [vocab]
    std::vector<float> m_cosines; // [n, headDim / 2] rotary angles of the positions being run
    std::vector<float> m_sines;   // [n, headDim / 2]
    // Float copies of one layer's visible cache for the attention of many positions.
    std::vector<float> m_keysByDim; // [kvHeads, headDim, position]
    std::vector<float> m_values;    // [kvHeads, position, headDim]
    // The attention of a few positions in shares over runs of the cache, merged per head:
    // [share][largest score, sum of exponentials, headDim weighted values].
    std::vector<float> m_shares;
    // Per position and key-value head, its runs not yet done; m_pendingRunsSize counters.
    std::unique_ptr<std::atomic<std::size_t>[]> m_pendingRuns;
    std::size_t m_pendingRunsSize = 0;
};

} // namespace lm
