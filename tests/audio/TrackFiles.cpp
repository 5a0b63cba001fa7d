#include "TrackFiles.h"

#include <QFile>
#include <cmath>
#include <numbers>
#include <sndfile.h>

TrackFile readTrackFile(const QString &path)
{
    TrackFile track;
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return track;
    track.isFloatWave = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    track.sampleRate = info.samplerate;
    track.channels = info.channels;
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    for (sf_count_t i = 0; i < read; ++i)
        track.samples.push_back(interleaved[size_t(i) * size_t(info.channels)]);
    sf_close(file);
    return track;
}

AudioBlock TestSignal::block(qint64 first, qint64 count) const
{
    const size_t frameBytes = bytes.size() / size_t(frames);
    return AudioBlock{format, bytes.data() + size_t(first) * frameBytes, count};
}

namespace {

template <typename Sample>
void fill(TestSignal &signal, const auto &valueAt, double fullScale)
{
    signal.bytes.resize(size_t(signal.frames) * size_t(signal.format.channels) * sizeof(Sample));
    auto *samples = reinterpret_cast<Sample *>(signal.bytes.data());
    for (qint64 frame = 0; frame < signal.frames; ++frame) {
        for (int channel = 0; channel < signal.format.channels; ++channel)
            samples[frame * signal.format.channels + channel] = Sample(valueAt(frame) * fullScale);
    }
}

TestSignal makeSignal(AudioFormat format, qint64 frames, const auto &valueAt)
{
    TestSignal signal{format, {}, frames};
    switch (format.sampleType) {
    case SampleType::float32: fill<float>(signal, valueAt, 1.0); break;
    case SampleType::int16: fill<qint16>(signal, valueAt, 32768.0); break;
    case SampleType::int32: fill<qint32>(signal, valueAt, 2147483648.0); break;
    }
    return signal;
}

} // namespace

TestSignal sineSignal(AudioFormat format, qint64 frames, double frequency, double amplitude)
{
    return makeSignal(format, frames, [&](qint64 frame) {
        return amplitude * std::sin(2 * std::numbers::pi * frequency * double(frame) / format.sampleRate);
    });
}

TestSignal constantSignal(AudioFormat format, qint64 frames, double value)
{
    return makeSignal(format, frames, [&](qint64) { return value; });
}
