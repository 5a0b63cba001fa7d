#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace whisper {

// How a transcription decodes. The defaults are the values the transcription service
// uses for both tracks; the thresholds are those of the reference Whisper decoder.
struct DecodingOptions {
    // Language code such as "de" forced into the start sequence; none: detected from the
    // first window of each chunk when detectLanguage is on, else "en".
    std::optional<std::string> language;
    bool detectLanguage = true;

    float temperature = 0.0f;                  // first attempt; 0 = greedy
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;          // retries after the first attempt
    int sampleLength = 224;                    // tokens sampled per window at most
    int topK = 5;                              // sampling pool when the temperature is above 0
    std::uint64_t seed = 0;                    // of the sampling random source

    bool skipSpecialTokens = false;            // off: segment text keeps "<|1.24|>" and the like

    // A retry when any threshold is crossed; a window is silence (no segments, no retry)
    // when its no-speech probability is above noSpeechThreshold. Unset: never crossed.
    std::optional<float> compressionRatioThreshold = 2.4f;    // zlib ratio of the text, above
    std::optional<float> logProbThreshold = -1.0f;            // average token log-probability, below
    std::optional<float> firstTokenLogProbThreshold = -1.5f;  // first sampled token, below
    std::optional<float> noSpeechThreshold = 0.6f;            // probability of <|nospeech|>, above

    // Audio left at the end of a chunk that is shorter than this is not decoded (seconds),
    // so a file shorter than this yields nothing.
    float windowClipTime = 1.0f;

    // Cut long audio into chunks of at most 30 s at quiet points (energy voice-activity
    // detection); off: one chunk, decoded window after window.
    bool chunkByVoiceActivity = true;
};

// One timed piece of text. Times are seconds from the start of the audio file.
struct Segment {
    double start = 0;
    double end = 0;
    std::string text;         // UTF-8; timestamp and control tokens stay unless skipped
    std::vector<int> tokens;  // including its timestamp tokens
    float avgLogProb = 0;     // of the window's sampled tokens, end token included
    float noSpeechProb = 0;   // of the window
    float compressionRatio = 0;
    float temperature = 0;    // of the attempt that produced the window
};

// The segments of one chunk of the audio.
struct Result {
    std::string language;     // the code used for the chunk, such as "en"
    double start = 0;         // the chunk, seconds from the start of the file
    double end = 0;
    std::vector<Segment> segments;
};

} // namespace whisper
