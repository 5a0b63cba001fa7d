/*
 * Runs transcriptions one at a time per Transcriber: transcribe silences unusable samples in a
 * copy, takes the run lock, builds a fresh ModelRunner and setup from the model's config, and
 * hands off to transcribeSamples, whose progress lands in an atomic.
 */
#include "Transcriber.h"

#include "AudioFile.h"
#include "Error.h"
#include "ModelRunner.h"
#include "Transcription.h"

#include <algorithm>
#include <mutex>

namespace whisper {

Transcriber::Transcriber(std::shared_ptr<const Model> model, unsigned threads)
    : m_model(std::move(model))
    , m_pool(threads)
{
}

std::vector<Result> Transcriber::transcribe(std::span<const float> samples, const DecodingOptions& options, std::stop_token stop)
{
    std::vector<float> silenced; // a copy only for audio that needs one
    // Copies only when some sample fails isSound; empty input passes untouched.
    if (!std::ranges::all_of(samples, isSound)) {
        silenced.assign(samples.begin(), samples.end());
        // Throws when the count silenceNonSound returns equals the sample count.
        if (silenceNonSound(silenced) == silenced.size())
            throw Error("The audio holds no sound: every one of its samples is not a number or far beyond full scale.");
        samples = silenced;
    }

    // Held for the whole run, so concurrent calls wait; progress resets only once the lock is
    // held.
    std::lock_guard lock(m_running);
    m_progress = 0.0;
    ModelRunner runner(*m_model, m_pool);
    const ModelConfig& config = m_model->config();
    const TranscriptionSetup setup{m_model->features(), m_model->tokenizer(), m_pool, config.multilingual, config.textContext,
                                   config.maxInitialTimestampIndex, config.suppressTokens, config.beginSuppressTokens};
    return transcribeSamples(runner, setup, samples, options, stop,
                             [this](double fraction) { m_progress.store(fraction, std::memory_order_relaxed); });
}

} // namespace whisper
