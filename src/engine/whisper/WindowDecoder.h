#pragma once

#include "DecodingOptions.h"
#include "Tokenizer.h"
#include "WindowModel.h"

#include <optional>
#include <random>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

namespace whisper {

// The outcome of decoding one window.
struct WindowDecoding {
    std::vector<int> tokens;       // sampled tokens, the end token left out
    float avgLogProb = 0;          // sum over the sampled tokens and the end token, ÷ (tokens + 1)
    float firstTokenLogProb = 0;
    float noSpeechProb = 0;        // probability of <|nospeech|> right after <|startoftranscript|>
    float compressionRatio = 0;    // of the text without control and timestamp tokens
    float temperature = 0;
    bool silent = false;           // no-speech probability above the threshold: nothing sampled
    bool reachedAudioEnd = false;  // ended on a timestamp at or past the end of the window's audio
};

struct DetectedLanguage {
    std::string code;
    int token = -1;
    float probability = 0; // among the language tokens
};

// The language whose token is most likely right after <|startoftranscript|> over the
// model's current window. Rewinds the sequence to empty first.
DetectedLanguage detectLanguage(WindowModel& model, const Tokenizer& tokenizer);

// The reference timestamp rules on the logits of the next token, given the tokens
// sampled so far: the first token is a timestamp, at most maxInitialTimestampIndex steps
// in (none: any), so that a window does not open past the end of its audio; timestamps come in pairs, closing one segment and opening the next, and never go
// back; text may follow a single timestamp only while the timestamps together are not
// more likely than any text token.
void applyTimestampRules(std::span<float> logits, std::span<const int> sampled, const SpecialTokens& special,
                         std::optional<int> maxInitialTimestampIndex);

// Length of the text ÷ length of its zlib compression (default level): high for text that
// repeats itself. 0 for empty text.
float compressionRatio(std::string_view text);

// Samples one window's tokens with the start sequence, the timestamp rules and the
// temperature fallback of the options. Holds references; one window at a time.
// suppressTokens are never sampled, beginSuppressTokens never as the first token
// (the model's generation configuration); ids outside the vocabulary are ignored.
class WindowDecoder {
public:
    WindowDecoder(WindowModel& model, const Tokenizer& tokenizer, const DecodingOptions& options, int textContext,
                  std::optional<int> maxInitialTimestampIndex, std::span<const int> suppressTokens = {},
                  std::span<const int> beginSuppressTokens = {});

    // Start sequence (prefix) of the window: <|startoftranscript|>, then for multilingual
    // models the language and <|transcribe|>. audioFrames: frames of audio in the window;
    // a timestamp at or past them ends the window, as nothing can follow it.
    // Throws Cancelled between decoder steps once stop is requested.
    WindowDecoding decode(std::span<const int> prefix, int audioFrames, std::stop_token stop);

private:
    WindowDecoding sample(std::span<const int> prefix, float temperature, int audioFrames, std::stop_token stop);
    int pick(std::span<const float> logits, float temperature);

    WindowModel& m_model;
    const Tokenizer& m_tokenizer;
    const DecodingOptions& m_options;
    int m_textContext;
    std::optional<int> m_maxInitialTimestampIndex;
    std::mt19937_64 m_random;
    std::vector<int> m_suppressed;        // at every step: control tokens and the model's suppressed tokens
    std::vector<int> m_suppressedAtStart; // at the first step besides
    std::vector<float> m_prefixLogits; // [vocabulary] after the last prefix token
    std::vector<float> m_logits;
    std::vector<float> m_logProbs;
};

// Cuts a decoded window into segments at its timestamp pairs and says how far the
// next window starts. windowStart: seconds of the window's first frame from the start
// of the file; windowFrames: frames of audio in the window (3000 but at the end).
// Segment times never pass the end of that audio.
struct SplitWindow {
    std::vector<Segment> segments;
    int advanceFrames = 0; // always at least 1
};
SplitWindow splitIntoSegments(const WindowDecoding& window, const Tokenizer& tokenizer, double windowStart,
                              int windowFrames, bool skipSpecialTokens);

} // namespace whisper
