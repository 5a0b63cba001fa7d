#pragma once

#include "Decoder.h"
#include "Encoder.h"
#include "Model.h"
#include "WindowModel.h"

#include "common/ThreadPool.h"

namespace whisper {

// The model's own logits for the decoding rules: the encoder runs once per window,
// the decoder feeds tokens against its caches. Holds references to the model and the
// pool, which must outlive it; one window at a time.
class ModelRunner : public WindowModel {
public:
    ModelRunner(const Model& model, engine::ThreadPool& pool);

    int vocabularySize() const override;
    void setWindow(std::span<const float> features) override;
    void rewind(std::size_t length) override;
    std::span<const float> feed(std::span<const int> tokens) override;

private:
    const Model& m_model;
    engine::ThreadPool& m_pool;
    Encoder m_encoder;
    Decoder m_decoder;
};

} // namespace whisper
