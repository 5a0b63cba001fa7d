#include "AudioFile.h"

#include "Error.h"
#include "MelSpectrogram.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

namespace whisper {

namespace {

struct DataChunk {
    std::uint64_t announced = 0; // bytes, as the chunk's header says
    std::uint64_t held = 0;      // bytes the file holds after the chunk's header
};

// The data chunk of a RIFF WAVE file; nothing for other files, or when the chunks
// cannot be followed to it.
std::optional<DataChunk> waveDataChunk(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    std::array<char, 12> riff{};
    if (error || !in.read(riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0
        || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    for (std::uint64_t offset = 12; offset + 8 <= fileSize;) {
        std::array<unsigned char, 8> header{};
        if (!in.seekg(static_cast<std::streamoff>(offset)) || !in.read(reinterpret_cast<char*>(header.data()), header.size()))
            return std::nullopt;
        const std::uint64_t length = header[4] | header[5] << 8 | header[6] << 16 | std::uint64_t{header[7]} << 24;
        if (std::memcmp(header.data(), "data", 4) == 0)
            return DataChunk{length, fileSize - offset - 8};
        offset += 8 + length + (length & 1); // chunks are padded to even lengths
    }
    return std::nullopt;
}

} // namespace

std::size_t silenceNonSound(std::span<float> samples)
{
    std::size_t replaced = 0;
    for (float& sample : samples) {
        if (!isSound(sample)) {
            sample = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

AudioSamples readAudioFile(const std::filesystem::path& path)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, decltype(&sf_close)> file(sf_open(path.c_str(), SFM_READ, &info), &sf_close);
    if (!file) {
        // libsndfile's own words for a file it does not recognise speak of pipes.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            throw Error("The audio file " + path.string() + " does not exist or is not a file.");
        if (!std::ifstream(path, std::ios::binary))
            throw Error("Cannot read the audio file " + path.string() + ": " + sf_strerror(nullptr));
        throw Error("The file " + path.string() + " is not a readable audio file.");
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
        throw Error("The audio file " + path.string() + " has no usable audio format.");

    const auto channels = static_cast<std::size_t>(info.channels);
    AudioSamples audio;
    std::vector<float>& mono = audio.samples;
    mono.reserve(static_cast<std::size_t>(info.frames));
    std::vector<float> block(4096 * channels);
    for (;;) {
        const sf_count_t read = sf_readf_float(file.get(), block.data(), 4096);
        if (read <= 0)
            break;
        for (sf_count_t f = 0; f < read; ++f) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += block[static_cast<std::size_t>(f) * channels + c];
            mono.push_back(sum / static_cast<float>(channels));
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw Error("Cannot read the audio file " + path.string() + ": " + sf_strerror(file.get()));

    // libsndfile reads a WAV file cut short as far as it goes, without a word.
    if (const auto chunk = waveDataChunk(path); chunk && chunk->announced > chunk->held) {
        // to_chars, not printf: the host application may have set a locale with decimal commas.
        std::array<char, 32> seconds{};
        char* end = std::to_chars(seconds.begin(), seconds.end(), static_cast<double>(mono.size()) / info.samplerate,
                                        std::chars_format::fixed, 1)
                              .ptr;
        const auto percent = static_cast<int>(100.0 * static_cast<double>(chunk->held) / static_cast<double>(chunk->announced));
        audio.warning = "The audio file " + path.string() + " is cut short: it holds " + std::string(seconds.data(), static_cast<std::size_t>(end - seconds.data()))
                        + " s of audio, " + std::to_string(percent) + "% of what its header announces.";
    }
    // Before resampling, which would spread a NaN over its neighbours.
    if (const std::size_t replaced = silenceNonSound(mono); replaced > 0) {
        if (replaced == mono.size())
            throw Error("The audio file " + path.string() + " holds no sound: every one of its samples is not a number or far beyond full scale.");
        audio.warning += (audio.warning.empty() ? "" : " ") + std::to_string(replaced) + " samples of the audio file " + path.string()
                         + " are not a number or far beyond full scale and were taken as silence.";
    }
    if (info.samplerate != kSampleRate)
        mono = resampleTo16k(mono, info.samplerate);
    return audio;
}

std::vector<float> resampleTo16k(const std::vector<float>& samples, int sampleRate)
{
    if (sampleRate == kSampleRate || samples.empty())
        return samples;
    const double ratio = double(kSampleRate) / sampleRate;
    std::vector<float> out(static_cast<std::size_t>(static_cast<double>(samples.size()) * ratio) + 16);
    SRC_DATA data{};
    data.data_in = samples.data();
    data.input_frames = static_cast<long>(samples.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    if (const int status = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); status != 0)
        throw Error(std::string("Cannot convert the audio to 16 kHz: ") + src_strerror(status));
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    return out;
}

} // namespace whisper
