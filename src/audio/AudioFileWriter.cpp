#include "AudioFileWriter.h"

#include "AppError.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

namespace {

template <typename Sample>
void mix(const Sample *interleaved, qint64 frames, int channels, float scale, float *mono)
{
    if (channels == 1) {
        for (qint64 i = 0; i < frames; ++i)
            mono[i] = float(interleaved[i]) * scale;
    } else if (channels == 2) {
        const float half = scale * 0.5f;
        for (qint64 i = 0; i < frames; ++i)
            mono[i] = (float(interleaved[2 * i]) + float(interleaved[2 * i + 1])) * half;
    } else {
        const float share = scale / float(channels);
        for (qint64 i = 0; i < frames; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += float(interleaved[i * channels + c]);
            mono[i] = sum * share;
        }
    }
}

float peakOf(const float *samples, qint64 frames)
{
    float peak = 0;
    for (qint64 i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

template <typename T>
T *reserve(std::vector<T> &buffer, qint64 size)
{
    if (qint64(buffer.size()) < size)
        buffer.resize(size_t(size));
    return buffer.data();
}

} // namespace

AudioFileWriter::AudioFileWriter(const QString &path, WallClock clock) : m_path(path), m_clock(std::move(clock))
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int descriptor = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw AppError(QStringLiteral("Could not create the track file %1: %2")
                           .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(errno))));
    }
    SF_INFO info{};
    info.samplerate = int(targetRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    m_file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE); // closes the descriptor on failure too
    if (!m_file) {
        const QString reason = QString::fromUtf8(sf_strerror(nullptr));
        ::unlink(nativePath.constData());
        throw AppError(QStringLiteral("Could not create the track file %1: %2").arg(QFileInfo(path).fileName(), reason));
    }
}

AudioFileWriter::~AudioFileWriter()
{
    if (m_resampler)
        src_delete(m_resampler);
    sf_close(m_file);
}

void AudioFileWriter::append(const AudioBlock &block)
{
    if (block.frames <= 0 || !block.data)
        return;
    const AudioFormat &format = block.format;
    if (format == AudioFormat{targetRate, 1, SampleType::float32}) {
        write(static_cast<const float *>(block.data), block.frames);
        return;
    }
    // One resampler serves consecutive blocks of one format, so its state runs on between them.
    if (m_sourceFormat != format)
        m_sourceUsable = prepareResampler(format);
    if (!m_sourceUsable)
        return;

    mixToMono(block);
    if (!m_resampler) {
        write(m_mono.data(), block.frames);
        return;
    }

    // The resampler keeps some frames back for its filter; they come out with the next block,
    // and those of the last block are never flushed.
    const double ratio = targetRate / format.sampleRate;
    const qint64 capacity = qint64(double(block.frames) * ratio) + 1024;
    float *output = reserve(m_output, capacity);
    qint64 consumed = 0;
    while (consumed < block.frames) {
        SRC_DATA data{};
        data.data_in = m_mono.data() + consumed;
        data.input_frames = long(block.frames - consumed);
        data.data_out = output;
        data.output_frames = long(capacity);
        data.src_ratio = ratio;
        data.end_of_input = 0;
        if (const int error = src_process(m_resampler, &data))
            throw AppError(QStringLiteral("Could not convert the recorded audio: %1").arg(QString::fromUtf8(src_strerror(error))));
        if (data.output_frames_gen > 0)
            write(output, data.output_frames_gen);
        if (data.input_frames_used == 0 && data.output_frames_gen == 0)
            break;
        consumed += data.input_frames_used;
    }
}

bool AudioFileWriter::prepareResampler(const AudioFormat &format)
{
    if (m_resampler)
        m_resampler = src_delete(m_resampler);
    m_sourceFormat = format;
    if (format.channels < 1 || !(format.sampleRate > 0) || !src_is_valid_ratio(targetRate / format.sampleRate))
        return false;
    if (format.sampleRate == targetRate)
        return true;
    int error = 0;
    // The fastest band-limited converter: it passes 80 % of the band, more than speech needs.
    m_resampler = src_new(SRC_SINC_FASTEST, 1, &error);
    return m_resampler != nullptr;
}

void AudioFileWriter::mixToMono(const AudioBlock &block)
{
    float *mono = reserve(m_mono, block.frames);
    const int channels = block.format.channels;
    switch (block.format.sampleType) {
    case SampleType::float32:
        mix(static_cast<const float *>(block.data), block.frames, channels, 1.0f, mono);
        break;
    case SampleType::int16:
        mix(static_cast<const qint16 *>(block.data), block.frames, channels, 1.0f / 32768.0f, mono);
        break;
    case SampleType::int32:
        mix(static_cast<const qint32 *>(block.data), block.frames, channels, 1.0f / 2147483648.0f, mono);
        break;
    }
}

void AudioFileWriter::write(const float *samples, qint64 frames)
{
    errno = 0;
    if (sf_writef_float(m_file, samples, frames) != frames) {
        // The system's own reason ("No space left on device") when there is one.
        const int systemError = errno;
        const QString reason = systemError ? QString::fromLocal8Bit(std::strerror(systemError))
                                           : QString::fromUtf8(sf_strerror(m_file));
        throw AppError(QStringLiteral("Could not write the track file: %1").arg(reason));
    }
    // The header's sizes are written only when the file is closed: a process killed during
    // the meeting would leave a file that says it holds no audio. Kept true every few
    // seconds instead, a cut file is still a valid file up to its last update.
    m_framesSinceHeader += frames;
    if (m_framesSinceHeader >= headerUpdateFrames) {
        sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        m_framesSinceHeader = 0;
    }
    const float blockPeak = peakOf(samples, frames);
    std::lock_guard lock(m_statsLock);
    if (!m_firstSampleAt)
        m_firstSampleAt = m_clock();
    m_frameCount += frames;
    m_peak = std::max(m_peak, blockPeak);
}

qint64 AudioFileWriter::frameCount() const
{
    std::lock_guard lock(m_statsLock);
    return m_frameCount;
}

float AudioFileWriter::peak() const
{
    std::lock_guard lock(m_statsLock);
    return m_peak;
}

std::optional<WallTime> AudioFileWriter::firstSampleAt() const
{
    std::lock_guard lock(m_statsLock);
    return m_firstSampleAt;
}
