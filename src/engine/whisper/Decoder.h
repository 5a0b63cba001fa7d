#pragma once

#include "Layers.h"
#include "Model.h"

#include "common/ThreadPool.h"

#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace whisper {

// The text decoder with its key/value caches: self-attention keys and values grow by
// one row per fed token; cross-attention keys and values are computed once per window
// from the encoder's output. One sequence at a time; the model must outlive it.
class Decoder {
public:
    explicit Decoder(const Model& model);

    // encoded [1500 × width]: computes every layer's cross-attention keys and values,
    // and empties the sequence.
    void setAudio(std::span<const float> encoded, engine::ThreadPool& pool);

    // Keeps the first `length` tokens of the sequence (their cached keys and values).
    void rewind(std::size_t length);
    std::size_t length() const { return m_length; }

    // Appends tokens and returns the logits after each, [tokens × vocabulary], valid
    // until the next call. Throws whisper::Error for a token outside the vocabulary or
    // a sequence longer than the text context.
    std::span<const float> feed(std::span<const int> tokens, engine::ThreadPool& pool);

private:
    // Writes the tokens' embeddings plus positions into m_hidden; checks the tokens.
    void embed(std::span<const int> tokens);
    // Layer l's keys or values of the sequence in m_selfKeys or m_selfValues.
    layers::HeadRows selfRows(std::vector<float>& cache, std::size_t layer) const;
    // feed() of one token, with fewer loops over the pool.
    std::span<const float> step(engine::ThreadPool& pool);

    const Model& m_model;
    std::size_t m_length = 0;
    bool m_hasAudio = false;
    std::vector<layers::HeadMajorCache> m_cross;   // per layer, 1500 positions
    std::vector<float> m_crossKeys, m_crossValues; // [1500 × width] while they are computed
    std::vector<float> m_panels;                   // their weights laid out for the product (Layers.h)
    std::vector<float> m_selfKeys, m_selfValues;   // [layers × heads × text context × head width]
    std::vector<float> m_hidden;                   // [n × width], the residual stream
    std::vector<float> m_normed, m_query, m_mixed, m_projected; // [n × width]
    std::vector<float> m_newKey, m_newValue;       // one token's, [width]
    std::vector<float> m_ffn;                      // [n × ffn width]
    std::vector<float> m_scores;                   // one token's attention scores, by head or block of positions
    std::vector<layers::AttentionPart> m_parts;    // the parts of each head's cross-attention, [heads × blocks]
    std::vector<float> m_partMixed;                // with their mixed values, [heads × blocks × head width]
    // By head: a step's rows of query, key and value done, then its blocks of cross-attention.
    std::unique_ptr<std::atomic<std::size_t>[]> m_headProgress;
    std::vector<float> m_logits;                   // [n × vocabulary]
};

} // namespace whisper
