#pragma once

#include "AudioServer.h"
#include "WallClock.h"

#include <QString>
#include <mutex>
#include <optional>
#include <vector>

typedef struct sf_private_tag SNDFILE;
typedef struct SRC_STATE_tag SRC_STATE;

// Writes one recorded track as a WAVE file of 32-bit float samples, 16,000 Hz, mono, whatever
// format the capture delivers: channels are averaged into one, integer samples scaled to
// -1…1, and other rates resampled (libsamplerate). It counts the frames it has written, their
// peak and the wall-clock time of the first written frames.
//
// `append` runs on one capture thread at a time; the statistics may be read from any thread.
// The header's sizes are brought up to date every two seconds of audio, so a file cut by a
// crash is valid up to then; destroying the writer closes the file and completes its header.
class AudioFileWriter {
public:
    static constexpr double targetRate = 16'000;

    // Creates the file at `path`, which must not exist yet (it is never followed if it is a link),
    // readable by the user alone. Throws AppError when it cannot.
    explicit AudioFileWriter(const QString &path, WallClock clock = systemWallTime);
    ~AudioFileWriter();

    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    // Converts and writes one block. A block that cannot be converted (an unusable format) is
    // dropped. Throws AppError when converting or writing fails; the statistics then stay as
    // they were. Allocates only when a block is larger than any before it or the format changes.
    void append(const AudioBlock &block);

    const QString &path() const { return m_path; }
    qint64 frameCount() const;
    float peak() const;
    std::optional<WallTime> firstSampleAt() const;

private:
    // Turns `block` into mono float samples at its own rate, into m_mono.
    void mixToMono(const AudioBlock &block);
    bool prepareResampler(const AudioFormat &format);
    void write(const float *samples, qint64 frames);

    QString m_path;
    WallClock m_clock;
    SNDFILE *m_file = nullptr;

    // Used by the capture thread only.
    std::optional<AudioFormat> m_sourceFormat;
    bool m_sourceUsable = false; // m_sourceFormat has a conversion to the target format
    SRC_STATE *m_resampler = nullptr; // none when the source rate already is the target rate
    std::vector<float> m_mono;
    std::vector<float> m_output;
    static constexpr qint64 headerUpdateFrames = qint64(2 * targetRate);
    qint64 m_framesSinceHeader = 0;

    mutable std::mutex m_statsLock;
    qint64 m_frameCount = 0;
    float m_peak = 0;
    std::optional<WallTime> m_firstSampleAt;
};
