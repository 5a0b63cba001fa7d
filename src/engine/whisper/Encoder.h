#pragma once

#include "Layers.h"
#include "Model.h"

#include "common/ThreadPool.h"

#include <span>
#include <vector>

namespace whisper {

// The audio encoder's forward pass with its buffers. One window at a time; the model
// must outlive it.
class Encoder {
public:
    explicit Encoder(const Model& model);

    // features [melCount × 3000] → the encoded window [1500 × width], valid until the
    // next call.
    std::span<const float> encode(std::span<const float> features, engine::ThreadPool& pool);

private:
    const Model& m_model;
    std::vector<float> m_frames;  // the features frame by frame, between two zero frames: [(1 + 3000 + 1) × mels]
    std::vector<float> m_conv1;   // the first convolution, after a zero row: [(1 + 3000) × width]
    std::vector<float> m_hidden;  // [1500 × width], the residual stream
    std::vector<float> m_normed;  // [1500 × width]
    std::vector<float> m_queryKeyValue; // [1500 × 3·width], each row its query, key and value
    std::vector<float> m_mixed;   // [1500 × width]
    std::vector<float> m_headMajor; // the attention's keys and values rearranged head by head
    std::vector<float> m_ffn;     // [1500 × ffn width]
    std::vector<float> m_panels;  // the current product's weights laid out for it (Layers.h)
};

} // namespace whisper
