#pragma once

#include "AudioFileWriter.h"
#include "AudioServer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

// The message of a step that did not finish in time: "Timed out after 8s while starting capture."
QString timeoutMessage(std::chrono::milliseconds limit, const QString &step);

// Feeds one capture stream of the sound server into one track writer, which it owns. It lives on
// the thread that starts it; the audio is written on the server's thread. A capture serves one
// recording: start it once, stop it once or more.
class StreamCapture : public QObject, private CaptureHandler {
    Q_OBJECT
public:
    // Stops the stream before the writer goes, so no audio ever reaches a freed writer.
    ~StreamCapture() override;

    // Opens the stream and waits until it runs. Throws AppError when it cannot be started or has not
    // started within the start time-out, CaptureAccessError when the server refused us; the stream
    // is then stopped, even if it would start later.
    QCoro::Task<> start();
    // Ends the stream; nothing reaches the writer after it returns. Idempotent.
    void stop();

    AudioFileWriter &writer() const { return *m_writer; }
    // Why the track ended before the stop: the stream ended by itself after it had started, or
    // the writer failed (a full disk), keeping what it had written. None when it ran to the stop.
    std::optional<QString> interruption() const;

Q_SIGNALS:
    // The sound server's answer to the start: the stream runs, or the error that prevents it and
    // whether it was the server's refusal.
    void startAnswered(bool started, const QString &error, bool refused);

protected:
    // What a capture says when things go wrong. Plain data rather than virtual functions, since the
    // server's thread may need them while the object is being destroyed.
    struct Texts {
        QString noDevice;           // the start's error when there is no such device
        QString failurePrefix;      // the start's error is this followed by the server's words
        QString interruptionPrefix; // the log line of a track that ended early, likewise
        QString disconnected;       // why a track ended when its device went away, for the user
        bool interruptionIsOurs;    // whether that line shows as ours, after "[Quorvella] "
    };

    StreamCapture(AudioServer &server, CaptureSource source, std::unique_ptr<AudioFileWriter> writer,
                  std::chrono::milliseconds startTimeout, Texts texts, QObject *parent);

private:
    void captureStarted() override;
    void captureFailed(const CaptureFailure &failure) override;
    void captureAudio(const AudioBlock &block) override;
    void answerStart(bool started, const QString &error, bool refused = false);
    void logInterruption(const QString &reason) const;

    AudioServer &m_server;
    const CaptureSource m_source;
    const std::chrono::milliseconds m_startTimeout;
    const Texts m_texts;
    std::unique_ptr<AudioFileWriter> m_writer; // declared before m_stream: outlives it
    std::unique_ptr<CaptureStream> m_stream;

    mutable std::mutex m_stateLock; // guards the two fields below, set on the server's thread
    bool m_started = false;
    std::optional<QString> m_interruption;
};

// The call sound: everything the computer plays, from the default output's monitor, 48 kHz stereo.
class SystemAudioCapture final : public StreamCapture {
    Q_OBJECT
public:
    SystemAudioCapture(AudioServer &server, std::unique_ptr<AudioFileWriter> writer,
                       std::chrono::milliseconds startTimeout, QObject *parent = nullptr);
};

// The user's microphone: the default input, in its own format.
class MicCapture final : public StreamCapture {
    Q_OBJECT
public:
    MicCapture(AudioServer &server, std::unique_ptr<AudioFileWriter> writer, std::chrono::milliseconds startTimeout,
               QObject *parent = nullptr);
};
