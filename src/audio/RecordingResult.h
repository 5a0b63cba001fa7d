#pragma once

#include <QString>
#include <optional>

// The two track files of a finished recording, with what their writers counted. The files are
// WAVE files of 16,000 Hz mono float samples; the recorder never deletes them.
struct RecordingResult {
    QString systemURL;             // path of the call track file (the "Call" track)
    std::optional<QString> micURL; // path of the microphone track file (the "You" track); none without
                                   // a microphone track or when its file is 1,024 bytes or smaller
    qint64 systemFrames = 0;       // frames written to the call track, 16,000 a second
    float systemPeak = 0;          // largest absolute sample of the call track, 0 to 1
    qint64 micFrames = 0;          // 0 without a microphone track
    float micPeak = 0;             // 0 without a microphone track
    // Seconds from the first frames of either track to the first frames of this track; a moment
    // t seconds into a track's file lies at offset + t on the recording's time line. 0 for a track
    // that wrote nothing.
    double systemOffset = 0;
    double micOffset = 0;
    // Why a track ended before the stop: its capture ended by itself, or its file could not be
    // written (the file keeps what was written); none when it ran until the stop.
    std::optional<QString> systemInterruption;
    std::optional<QString> micInterruption;

    friend bool operator==(const RecordingResult &, const RecordingResult &) = default;
};
