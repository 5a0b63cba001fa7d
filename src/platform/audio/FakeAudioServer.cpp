#include "FakeAudioServer.h"

#include <utility>

class FakeCaptureStream final : public CaptureStream {
public:
    explicit FakeCaptureStream(std::shared_ptr<FakeCapture> capture) : m_capture(std::move(capture)) {}
    ~FakeCaptureStream() override { stop(); }

    void stop() override
    {
        std::lock_guard lock(m_capture->m_mutex);
        m_capture->m_handler = nullptr;
        m_capture->m_running = false;
        m_capture->m_stopped = true;
    }

private:
    std::shared_ptr<FakeCapture> m_capture;
};

void FakeCapture::answerStarted()
{
    std::lock_guard lock(m_mutex);
    if (!m_handler || m_running)
        return;
    m_running = true;
    m_handler->captureStarted();
}

void FakeCapture::answerFailed(const CaptureFailure &failure)
{
    std::lock_guard lock(m_mutex);
    if (!m_handler)
        return;
    CaptureHandler *handler = std::exchange(m_handler, nullptr);
    m_running = false;
    handler->captureFailed(failure);
}

void FakeCapture::deliver(const AudioBlock &block)
{
    std::lock_guard lock(m_mutex);
    if (!m_handler || !m_running)
        return;
    ++m_deliveredBlocks;
    m_handler->captureAudio(block);
}

bool FakeCapture::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool FakeCapture::isStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

qint64 FakeCapture::deliveredBlocks() const
{
    std::lock_guard lock(m_mutex);
    return m_deliveredBlocks;
}

void FakeAudioServer::script(CaptureSource source, Script script)
{
    (source == CaptureSource::callSound ? m_callSound : m_microphone) = std::move(script);
}

std::unique_ptr<CaptureStream> FakeAudioServer::openCapture(CaptureSource source, CaptureHandler &handler)
{
    const bool callSound = source == CaptureSource::callSound;
    std::shared_ptr<FakeCapture> capture(new FakeCapture(handler));
    (callSound ? m_callSoundCaptures : m_microphoneCaptures).append(capture);
    auto stream = std::make_unique<FakeCaptureStream>(capture);
    const Script &script = callSound ? m_callSound : m_microphone;
    switch (script.answer) {
    case Answer::started: capture->answerStarted(); break;
    case Answer::failed: capture->answerFailed(script.failure); break;
    case Answer::none: break;
    }
    return stream;
}

QList<std::shared_ptr<FakeCapture>> FakeAudioServer::captures(CaptureSource source) const
{
    return source == CaptureSource::callSound ? m_callSoundCaptures : m_microphoneCaptures;
}

std::shared_ptr<FakeCapture> FakeAudioServer::latest(CaptureSource source) const
{
    const auto &list = source == CaptureSource::callSound ? m_callSoundCaptures : m_microphoneCaptures;
    return list.isEmpty() ? nullptr : list.last();
}
