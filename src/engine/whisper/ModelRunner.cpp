/*
 * Adapts Encoder and Decoder to the WindowModel calls: setWindow encodes a window once and hands
 * the result to the decoder, whose caches rewind and feed then work on, all on the shared pool.
 */
#include "ModelRunner.h"

namespace whisper {

ModelRunner::ModelRunner(const Model& model, engine::ThreadPool& pool)
    : m_model(model)
    , m_pool(pool)
    , m_encoder(model)
    , m_decoder(model)
{
}

int ModelRunner::vocabularySize() const
{
    return m_model.config().vocabularySize;
}

void ModelRunner::setWindow(std::span<const float> features)
{
    m_decoder.setAudio(m_encoder.encode(features, m_pool), m_pool);
}

void ModelRunner::rewind(std::size_t length)
{
    m_decoder.rewind(length);
}

std::span<const float> ModelRunner::feed(std::span<const int> tokens)
{
    return m_decoder.feed(tokens, m_pool);
}

} // namespace whisper
