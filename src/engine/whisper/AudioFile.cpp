#include "AudioFile.h"

#include "Error.h"
#include "MelSpectrogram.h"

#include <samplerate.h>
#include <sndfile.h>

#include <memory>

namespace whisper {

std::vector<float> readAudioFile(const std::filesystem::path& path)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, decltype(&sf_close)> file(sf_open(path.c_str(), SFM_READ, &info), &sf_close);
    if (!file)
        throw Error("Cannot read the audio file " + path.string() + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
        throw Error("The audio file " + path.string() + " has no usable audio format.");

    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> mono;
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
    if (info.samplerate == kSampleRate)
        return mono;
    return resampleTo16k(mono, info.samplerate);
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
