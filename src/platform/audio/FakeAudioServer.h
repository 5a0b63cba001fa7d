#pragma once

#include "AudioServer.h"

#include <QList>
#include <mutex>

// The test's handle on one capture stream that FakeAudioServer opened. It stays usable after the
// stream itself is gone; from then on nothing reaches the handler. Safe to use from any thread.
class FakeCapture {
public:
    // Answers a pending open: the stream runs.
    void answerStarted();
    // Answers a pending open with a failure, or ends a running stream by itself.
    void answerFailed(const CaptureFailure &failure);
    // Hands a block to the handler while the stream runs; otherwise nothing happens.
    void deliver(const AudioBlock &block);

    bool isRunning() const;
    bool isStopped() const;
    qint64 deliveredBlocks() const;

private:
    friend class FakeAudioServer;
    friend class FakeCaptureStream;
    explicit FakeCapture(CaptureHandler &handler) : m_handler(&handler) {}

    mutable std::mutex m_mutex;
    CaptureHandler *m_handler; // null once stopped or failed
    bool m_running = false;
    bool m_stopped = false;
    qint64 m_deliveredBlocks = 0;
};

// An in-memory sound server. By default every open answers at once that the stream runs;
// `script` makes a source fail at once or leaves its opens unanswered.
class FakeAudioServer final : public AudioServer {
public:
    enum class Answer { started, failed, none };
    struct Script {
        Answer answer = Answer::started;
        CaptureFailure failure; // the answer of Answer::failed
    };

    void script(CaptureSource source, Script script);
    std::unique_ptr<CaptureStream> openCapture(CaptureSource source, CaptureHandler &handler) override;

    // The streams opened for a source, oldest first.
    QList<std::shared_ptr<FakeCapture>> captures(CaptureSource source) const;
    // The newest stream opened for a source, or null.
    std::shared_ptr<FakeCapture> latest(CaptureSource source) const;

private:
    Script m_callSound;
    Script m_microphone;
    QList<std::shared_ptr<FakeCapture>> m_callSoundCaptures;
    QList<std::shared_ptr<FakeCapture>> m_microphoneCaptures;
};
