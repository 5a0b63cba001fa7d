#pragma once

#include "RecordingControl.h"
#include "RecordingResult.h"
#include "StreamCapture.h"
#include "WallClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// The folder for track files: "quorvella/recordings" in the user's cache folder.
QString defaultTrackFolder();

struct RecorderOptions {
    QString trackFolder = defaultTrackFolder(); // created private (0700) when missing
    WallClock clock = systemWallTime;
    std::chrono::milliseconds startTimeout = std::chrono::seconds(8); // for each capture's start
};

// Records one meeting at a time as two track files: the call sound, which is required, and the
// user's microphone, which is optional. Lives on the thread that calls it; the captures write
// on the sound server's threads. The caller awaits each operation before issuing the next.
class Recorder : public QObject, public RecordingControl {
    Q_OBJECT
public:
    explicit Recorder(AudioServer &server, RecorderOptions options = {}, QObject *parent = nullptr);
    ~Recorder() override;

    bool isRecording() const { return m_isRecording; }

    // Creates the track files "system_N.wav" and "mic_N.wav" (N: whole seconds since 1970; when
    // either name is taken, "system_N-2.wav" and "mic_N-2.wav", and so on) and starts the
    // call-sound capture, then the microphone's. Throws AppError when the call sound
    // cannot be recorded; a microphone that fails is logged and left out.
    QCoro::Task<> start(bool includeMic) override;
    // Stops both captures and describes the two files. Throws AppError when not recording or when
    // the call track holds no audio; the recorder is idle afterwards either way.
    QCoro::Task<RecordingResult> stop() override;

    // The tracks of a recording that was under way when the process ended without stopping
    // it (a crash, a kill): their files are kept, valid up to their last header update. Gives
    // them once, then forgets them; nothing while recording. Deletes no track.
    QStringList takeUnfinishedTracks() override;

private:
    AudioServer &m_server;
    RecorderOptions m_options;
    std::unique_ptr<SystemAudioCapture> m_system; // each capture owns its track's writer
    std::unique_ptr<MicCapture> m_mic;
    std::optional<QString> m_systemURL;
    std::optional<QString> m_micURL;
    bool m_isRecording = false;
    bool m_isStarting = false;
};
