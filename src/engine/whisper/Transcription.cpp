/*
 * Turns samples into Results chunk by chunk. Each chunk, found by voice activity or else the whole
 * input, gets mel features padded with silence; windows of kWindowFrames are copied out at a seek
 * position, set on the model and decoded by one WindowDecoder reused across chunks. The first
 * window of a chunk also fixes its language and start sequence. Seek moves past a silent window or
 * by the frames its segments covered, and progress is reported as a fraction of the input's
 * samples.
 */
#include "Transcription.h"

#include "Error.h"
#include "VoiceActivity.h"
#include "WindowDecoder.h"

#include <algorithm>
#include <cmath>

namespace whisper {

namespace {

// The language of a chunk and its start sequence.
struct StartSequence {
    std::string language;
    std::vector<int> tokens;
};

// Must follow setWindow, since detection reads the current window through the model. English-only
// models start with the start-of-transcript token alone; multilingual ones add the language and
// transcribe tokens.
StartSequence startSequence(WindowModel& model, const TranscriptionSetup& setup, const DecodingOptions& options)
{
    const Tokenizer& tokenizer = setup.tokenizer;
    const SpecialTokens& special = tokenizer.special();
    std::string language = options.language.value_or("");
    if (!setup.multilingual) {
        if (!language.empty() && language != "en")
            throw Error("This model knows only English, not the language \"" + language + "\".");
        return {"en", {special.startOfTranscript}};
    }
    int languageToken = -1;
    // Detection runs only when no language is given; an explicit code, or "en" when detection is
    // off, must be one the tokenizer knows.
    if (language.empty() && options.detectLanguage) {
        const DetectedLanguage detected = detectLanguage(model, tokenizer);
        language = detected.code;
        languageToken = detected.token;
    } else {
        if (language.empty())
            language = "en";
        const auto token = tokenizer.languageToken(language);
        if (!token)
            throw Error("The model does not know the language \"" + language + "\".");
        languageToken = *token;
    }
    return {language, {special.startOfTranscript, languageToken, special.transcribe}};
}

} // namespace

std::vector<Result> transcribeSamples(WindowModel& model, const TranscriptionSetup& setup, std::span<const float> samples,
                                      const DecodingOptions& options, std::stop_token stop,
                                      const std::function<void(double)>& progress)
{
    // Clamps every fraction to [0, 1] and does nothing without a callback.
    const auto report = [&](double fraction) {
        if (progress)
            progress(std::clamp(fraction, 0.0, 1.0));
    };
    report(0);

    // Without voice-activity chunking the input is one chunk; empty input gives no chunks and an
    // empty result list.
    std::vector<AudioChunk> chunks;
    if (options.chunkByVoiceActivity)
        chunks = chunkAtQuietPoints(samples);
    else if (!samples.empty())
        chunks.push_back({0, samples.size()});

    const int melCount = setup.features.melCount();
    // A negative clip time counts as zero; the clip time becomes a whole number of frames by
    // rounding.
    const int clipFrames = static_cast<int>(std::lround(std::max(options.windowClipTime, 0.0f) / kSecondsPerFrame));
    std::vector<float> window(static_cast<std::size_t>(melCount) * kWindowFrames);
    WindowDecoder decoder(model, setup.tokenizer, options, setup.textContext, setup.maxInitialTimestampIndex,
                          setup.suppressTokens, setup.beginSuppressTokens);

    std::vector<Result> results;
    for (const AudioChunk& chunk : chunks) {
        if (stop.stop_requested())
            throw Cancelled();
        Result result;
        result.start = static_cast<double>(chunk.begin) / kSampleRate;
        result.end = static_cast<double>(chunk.end) / kSampleRate;

        // The features of the chunk and 30 s of silence after it, so every window is whole.
        std::size_t frames = 0;
        const std::vector<float> features = setup.features.compute(samples.subspan(chunk.begin, chunk.end - chunk.begin),
                                                                   kWindowSamples, setup.pool, frames);
        // Frames of real audio, rounded down; the silent padding never counts.
        const int contentFrames = static_cast<int>((chunk.end - chunk.begin) / kHopLength);

        StartSequence start;
        bool started = false;
        // Windows start only while more than clipFrames of content remain, so a trailing stretch
        // of at most clipFrames frames is never decoded on its own.
        for (int seek = 0; seek < contentFrames - clipFrames;) {
            for (int m = 0; m < melCount; ++m) {
                // Features lie mel row by mel row, frames wide; each row's slice from seek fills
                // one row of the window.
                const float* row = features.data() + static_cast<std::size_t>(m) * frames + static_cast<std::size_t>(seek);
                std::copy(row, row + kWindowFrames, window.begin() + static_cast<std::ptrdiff_t>(m) * kWindowFrames);
            }
            model.setWindow(window);
            // Only the chunk's first window chooses the language; later windows reuse its start
            // sequence.
            if (!started) {
                start = startSequence(model, setup, options);
                result.language = start.language;
                started = true;
            }

            // Fewer than kWindowFrames only for the chunk's last window.
            const int windowFrames = std::min(kWindowFrames, contentFrames - seek);
            const double windowStart = result.start + seek * kSecondsPerFrame;
            const WindowDecoding decoded = decoder.decode(start.tokens, windowFrames, stop);
            // A silent window is skipped whole; otherwise seek advances by the frames the segments
            // covered.
            if (decoded.silent) {
                seek += windowFrames;
            } else {
                SplitWindow split = splitIntoSegments(decoded, setup.tokenizer, windowStart, windowFrames, options.skipSpecialTokens);
                for (Segment& segment : split.segments)
                    result.segments.push_back(std::move(segment));
                seek += split.advanceFrames;
            }
            // Progress in samples: chunk start plus seek frames times kHopLength, with seek capped
            // at the content because a window may advance past it.
            const double done = static_cast<double>(chunk.begin) + std::min(seek, contentFrames) * double(kHopLength);
            report(done / static_cast<double>(samples.size()));
        }
        if (started) // a chunk shorter than the clip time is not decoded at all
            results.push_back(std::move(result));
        report(static_cast<double>(chunk.end) / static_cast<double>(samples.size()));
    }
    report(1);
    return results;
}

} // namespace whisper
