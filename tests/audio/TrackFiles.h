#pragma once

#include "AudioServer.h"

#include <QString>
#include <vector>

// A track file as a standard WAVE reader sees it.
struct TrackFile {
    bool isFloatWave = false; // a WAVE file of 32-bit float samples
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // first channel
};

TrackFile readTrackFile(const QString &path);

// Interleaved frames of one format, for handing to a writer.
struct TestSignal {
    AudioFormat format;
    std::vector<char> bytes;
    qint64 frames = 0;

    AudioBlock block() const { return AudioBlock{format, bytes.data(), frames}; }
    // `frames` frames starting at frame `first`.
    AudioBlock block(qint64 first, qint64 count) const;
};

// A sine of `amplitude` (0 to 1) at `frequency` Hz on every channel.
TestSignal sineSignal(AudioFormat format, qint64 frames, double frequency, double amplitude);
// Every sample of every channel at `value` (-1 to 1).
TestSignal constantSignal(AudioFormat format, qint64 frames, double value);
