#pragma once

#include "DecodingOptions.h"
#include "Model.h"

#include "common/ThreadPool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

namespace whisper {

// The engine's entry point: transcribes audio with a loaded model.
//
//     auto model = whisper::Model::load(folder);      // throws whisper::Error
//     whisper::Transcriber transcriber(model);
//     auto audio = whisper::readAudioFile(path);      // AudioFile.h
//     auto results = transcriber.transcribe(audio.samples, options, stopToken);
//
// Threads: transcribe*() runs on the calling thread (plus the transcriber's own pool)
// and takes turns with other calls on the same transcriber; progress() may be read
// from any thread at any time. A stop request ends a run between decoder steps by
// throwing Cancelled.
class Transcriber {
public:
    // threads: the pool's size, 0 for one per logical processor.
    explicit Transcriber(std::shared_ptr<const Model> model, unsigned threads = 0);

    const Model& model() const { return *m_model; }

    // samples: 16 kHz mono. Samples that are no sound (isSound) are heard as silence;
    // throws whisper::Error when there is no other.
    std::vector<Result> transcribe(std::span<const float> samples, const DecodingOptions& options, std::stop_token stop = {});

    // Completed fraction of the run in flight (or of the last one), 0 to 1.
    double progress() const { return m_progress.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<const Model> m_model;
    engine::ThreadPool m_pool;
    std::mutex m_running;
    std::atomic<double> m_progress{0.0};
};

} // namespace whisper
