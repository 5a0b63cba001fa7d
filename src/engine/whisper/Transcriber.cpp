#include "Transcriber.h"

#include "AudioFile.h"
#include "ModelRunner.h"
#include "Transcription.h"

#include <mutex>

namespace whisper {

Transcriber::Transcriber(std::shared_ptr<const Model> model, unsigned threads)
    : m_model(std::move(model))
    , m_pool(threads)
{
}

std::vector<Result> Transcriber::transcribeFile(const std::filesystem::path& path, const DecodingOptions& options,
                                                std::stop_token stop)
{
    // Reading a long file takes a while: the last run's fraction must not stand for this one's meanwhile.
    m_progress = 0.0;
    const std::vector<float> samples = readAudioFile(path);
    return transcribe(samples, options, stop);
}

std::vector<Result> Transcriber::transcribe(std::span<const float> samples, const DecodingOptions& options, std::stop_token stop)
{
    std::lock_guard lock(m_running);
    m_progress = 0.0;
    ModelRunner runner(*m_model, m_pool);
    const ModelConfig& config = m_model->config();
    const TranscriptionSetup setup{m_model->features(), m_model->tokenizer(), m_pool, config.multilingual, config.textContext,
                                   config.maxInitialTimestampIndex};
    return transcribeSamples(runner, setup, samples, options, stop,
                             [this](double fraction) { m_progress.store(fraction, std::memory_order_relaxed); });
}

} // namespace whisper
