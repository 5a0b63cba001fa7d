#pragma once

#include "DecodingOptions.h"
#include "MelSpectrogram.h"
#include "Tokenizer.h"
#include "WindowModel.h"

#include "common/ThreadPool.h"

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace whisper {

// What the decode loop needs to know of the model besides its logits.
struct TranscriptionSetup {
    const MelSpectrogram& features;
    const Tokenizer& tokenizer;
    engine::ThreadPool& pool; // for the features
    bool multilingual = true;
    int textContext = 448;
    std::optional<int> maxInitialTimestampIndex = 50; // ModelConfig
    std::span<const int> suppressTokens = {};         // ModelConfig; must outlive the run
    std::span<const int> beginSuppressTokens = {};    // ModelConfig; must outlive the run
};

// Transcribes 16 kHz mono samples: cuts them into chunks (DecodingOptions), and decodes
// each chunk window by window, a window starting where the previous one's last complete
// segment ended. Returns one Result per decoded chunk (a chunk no longer than the clip
// time is not decoded), times counted from the first sample.
// progress (may be empty) receives the completed fraction, rising from 0 to 1, on the
// calling thread. Throws Cancelled when stop is requested, whisper::Error for an
// unknown forced language.
std::vector<Result> transcribeSamples(WindowModel& model, const TranscriptionSetup& setup, std::span<const float> samples,
                                      const DecodingOptions& options, std::stop_token stop,
                                      const std::function<void(double)>& progress);

} // namespace whisper
