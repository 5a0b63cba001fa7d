// The command-line tools, run as a user would: convert a checkpoint, transcribe a WAV file.
#include "RandomCheckpoint.h"
#include "TempDir.h"
#include "TestVocabulary.h"

#include "common/Kernels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// std::system returns a wait status: a normal exit yields the program's exit code, a death by
// signal gives -1.
int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep a path with spaces as one shell word.
std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// Reads the whole file as one string; a file that cannot be opened reads as empty.
std::string textOf(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Tools, ConvertThenTranscribeAWavFileToJson)
{
    TempDir dir;
    RandomCheckpoint{tinyConfig(testvocab::kSize), engine::DType::F16, 3}.write(dir / "hub", testvocab::entries());
    // The first conversion must succeed; converting again into the now existing model directory
    // must fail.
    ASSERT_EQ(run(std::string(WHISPER_CONVERT) + " " + quoted(dir / "hub") + " " + quoted(dir / "model")), 0);
    EXPECT_NE(run(std::string(WHISPER_CONVERT) + " " + quoted(dir / "hub") + " " + quoted(dir / "model") + " 2>/dev/null"), 0);

    // Two seconds of a 16 kHz mono float sine, 32000 samples, so the transcript's end must be 2.0
    // s.
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const auto wav = dir / "track.wav";
    SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> samples(16000 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(0.05 * double(i)));
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);

    const auto output = dir / "out.json";
    const auto report = dir / "report.txt";
    // Temperature 0 with increment 0 leaves no fallback retries; the kernel level is forced
    // through the environment, and the report is checked for it only where the CPU has AVX2.
    ASSERT_EQ(run("QUORVELLA_KERNELS=avx2 " + std::string(WHISPER_TRANSCRIBE) + " --threads 2 --language fr --temperature 0"
                  + " --temperature-increment 0 "
                  + quoted(dir / "model") + " " + quoted(wav) + " > " + quoted(output) + " 2> " + quoted(report)),
              0);
    // The report on stderr carries token count and timings as key= pairs.
    const std::string reportText = textOf(report);
    for (const char* key : {"tokens=", "load_s=", "transcribe_s="})
        EXPECT_NE(reportText.find(key), std::string::npos) << key << " in " << reportText;
    if (engine::kernelLevelAvailable(engine::KernelLevel::Avx2)) {
        EXPECT_NE(reportText.find("kernels=avx2\n"), std::string::npos) << reportText;
    }
    std::ifstream in(output);
    const nlohmann::json json = nlohmann::json::parse(in);
    // One entry per input file.
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["language"], "fr");
    EXPECT_EQ(json[0]["end"], 2.0);
    // Every segment carries all listed fields and ends within the 2 s of audio.
    for (const auto& segment : json[0]["segments"]) {
        for (const char* key : {"start", "end", "text", "tokens", "avgLogProb", "noSpeechProb", "compressionRatio", "temperature"})
            EXPECT_TRUE(segment.contains(key)) << key;
        EXPECT_EQ(segment["temperature"], 0.0); // no fallback retries were asked for
        EXPECT_LE(segment["end"], 2.0);
    }

    // A recording cut short is transcribed as far as it goes, and the report says so;
    // a file that is no audio is named as such.
    std::filesystem::resize_file(wav, std::filesystem::file_size(wav) / 2);
    // A truncated file still exits 0, transcribed as far as it goes, with a warning naming the
    // file and how much audio it holds.
    ASSERT_EQ(run(std::string(WHISPER_TRANSCRIBE) + " " + quoted(dir / "model") + " " + quoted(wav) + " > " + quoted(output)
                  + " 2> " + quoted(report)),
              0);
    EXPECT_NE(textOf(report).find("warning: The audio file " + wav.string() + " is cut short: it holds 1.0 s of audio, 49%"),
              std::string::npos)
        << textOf(report);
    // 4000 copies of one byte are no audio: exit code 1, as for the missing file below; an unknown
    // option or a non-numeric temperature gives exit code 2.
    dir.write("random.wav", std::string(4000, '\x9c'));
    EXPECT_EQ(run(std::string(WHISPER_TRANSCRIBE) + " " + quoted(dir / "model") + " " + quoted(dir / "random.wav") + " 2> "
                  + quoted(report)),
              1);
    EXPECT_NE(textOf(report).find("random.wav is not a readable audio file."), std::string::npos) << textOf(report);

    EXPECT_EQ(run(std::string(WHISPER_TRANSCRIBE) + " " + quoted(dir / "model") + " " + quoted(dir / "absent.wav") + " 2>/dev/null"), 1);
    EXPECT_EQ(run(std::string(WHISPER_TRANSCRIBE) + " --bogus 2>/dev/null"), 2);
    EXPECT_EQ(run(std::string(WHISPER_TRANSCRIBE) + " --temperature warm a b 2>/dev/null"), 2);
}
