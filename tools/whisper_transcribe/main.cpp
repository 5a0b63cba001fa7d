// Transcribes an audio file with a model folder and prints the results as JSON, with
// every segment's times, text, tokens and quality values; the token count and the
// timings go to standard error, for comparisons with other engines, and so does a
// warning about a file read only in part (cut short, or with samples that are no sound).
//
//     quorvella-whisper-transcribe [--language CODE] [--threads N] [--temperature T]
//                                  [--temperature-increment D] <model folder> <audio file>
//
// Without --language the language is detected. The decoding options are those the
// transcription service uses; --temperature sets the first attempt's temperature and
// --temperature-increment the step of each fallback retry, 0 for no retries.

#include "whisper/AudioFile.h"
#include "whisper/Model.h"
#include "whisper/Transcriber.h"

#include "common/Kernels.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

namespace {

int usage()
{
    std::cerr << "usage: quorvella-whisper-transcribe [--language CODE] [--threads N] [--temperature T]\n"
                 "                                    [--temperature-increment D] <model folder> <audio file>\n";
    return 2;
}

nlohmann::json toJson(const std::vector<whisper::Result>& results)
{
    nlohmann::json out = nlohmann::json::array();
    for (const whisper::Result& result : results) {
        nlohmann::json segments = nlohmann::json::array();
        for (const whisper::Segment& s : result.segments) {
            segments.push_back({{"start", s.start}, {"end", s.end}, {"text", s.text}, {"tokens", s.tokens},
                                {"avgLogProb", s.avgLogProb}, {"noSpeechProb", s.noSpeechProb},
                                {"compressionRatio", s.compressionRatio}, {"temperature", s.temperature}});
        }
        out.push_back({{"language", result.language}, {"start", result.start}, {"end", result.end}, {"segments", segments}});
    }
    return out;
}

// A whole option value as a number; false for anything else.
template <typename Number>
bool parse(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    whisper::DecodingOptions options;
    unsigned threads = 0;
    std::vector<std::string_view> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--language" && i + 1 < argc) {
            options.language = argv[++i];
        } else if (arg == "--threads" && i + 1 < argc) {
            if (!parse(argv[++i], threads))
                return usage();
        } else if (arg == "--temperature" && i + 1 < argc) {
            if (!parse(argv[++i], options.temperature) || !(options.temperature >= 0.0f))
                return usage();
        } else if (arg == "--temperature-increment" && i + 1 < argc) {
            if (!parse(argv[++i], options.temperatureIncrementOnFallback) || !(options.temperatureIncrementOnFallback >= 0.0f))
                return usage();
            if (options.temperatureIncrementOnFallback == 0.0f)
                options.temperatureFallbackCount = 0;
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return usage();

    try {
        auto start = std::chrono::steady_clock::now();
        whisper::Transcriber transcriber(whisper::Model::load(std::string(positional[0])), threads);
        const double loadSeconds = secondsSince(start);
        start = std::chrono::steady_clock::now();
        const whisper::AudioSamples audio = whisper::readAudioFile(std::string(positional[1]));
        if (!audio.warning.empty())
            std::cerr << "quorvella-whisper-transcribe: warning: " << audio.warning << '\n';
        const auto results = transcriber.transcribe(audio.samples, options);
        const double transcribeSeconds = secondsSince(start);
        std::size_t tokens = 0;
        for (const whisper::Result& result : results)
            for (const whisper::Segment& segment : result.segments)
                tokens += segment.tokens.size();
        std::fprintf(stderr, "tokens=%zu load_s=%.3f transcribe_s=%.3f kernels=%s\n", tokens, loadSeconds, transcribeSeconds,
                     engine::kernelLevelName(engine::bestKernelLevel()));
        // Text cut inside a character by a segment boundary is shown with replacement characters.
        std::cout << toJson(results).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } catch (const std::exception& e) {
        std::cerr << "quorvella-whisper-transcribe: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
