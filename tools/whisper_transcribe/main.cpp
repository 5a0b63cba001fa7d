// Transcribes an audio file with a model folder and prints the results as JSON, with
// every segment's times, text, tokens and quality values.
//
//     quorvella-whisper-transcribe [--language CODE] [--threads N] <model folder> <audio file>
//
// Without --language the language is detected. The decoding options are those the
// transcription service uses.

#include "whisper/Model.h"
#include "whisper/Transcriber.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <exception>
#include <iostream>
#include <string_view>

namespace {

int usage()
{
    std::cerr << "usage: quorvella-whisper-transcribe [--language CODE] [--threads N] <model folder> <audio file>\n";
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
            const std::string_view value = argv[++i];
            if (std::from_chars(value.data(), value.data() + value.size(), threads).ec != std::errc())
                return usage();
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return usage();

    try {
        whisper::Transcriber transcriber(whisper::Model::load(std::string(positional[0])), threads);
        const auto results = transcriber.transcribeFile(std::string(positional[1]), options);
        // Text cut inside a character by a segment boundary is shown with replacement characters.
        std::cout << toJson(results).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } catch (const std::exception& e) {
        std::cerr << "quorvella-whisper-transcribe: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
