#include "StreamCapture.h"

#include "AppError.h"
#include "CaptureAccessError.h"
#include "Logging.h"

#include <QCoro/QCoroSignal>
#include <QDebug>

QString timeoutMessage(std::chrono::milliseconds limit, const QString &step)
{
    const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return QStringLiteral("Timed out after %1s while %2.").arg(wholeSeconds).arg(step);
}

StreamCapture::StreamCapture(AudioServer &server, CaptureSource source, std::unique_ptr<AudioFileWriter> writer,
                             std::chrono::milliseconds startTimeout, Texts texts, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_source(source)
    , m_startTimeout(startTimeout)
    , m_texts(std::move(texts))
    , m_writer(std::move(writer))
{
}

StreamCapture::~StreamCapture()
{
    stop();
}

QCoro::Task<> StreamCapture::start()
{
    Q_ASSERT(!m_stream);
    m_stream = m_server.openCapture(m_source, *this);
    // The answer is re-emitted on this object's thread, so it cannot arrive before this wait.
    const auto answer = co_await qCoro(this, &StreamCapture::startAnswered, m_startTimeout);
    if (!answer) {
        stop();
        throw AppError(timeoutMessage(m_startTimeout, QStringLiteral("starting capture")));
    }
    const auto &[started, error, refused] = *answer;
    if (!started) {
        stop();
        if (refused)
            throw CaptureAccessError(error);
        throw AppError(error);
    }
}

void StreamCapture::stop()
{
    if (m_stream)
        m_stream->stop();
}

std::optional<QString> StreamCapture::interruption() const
{
    std::lock_guard lock(m_stateLock);
    return m_interruption;
}

void StreamCapture::captureStarted()
{
    {
        std::lock_guard lock(m_stateLock);
        m_started = true;
    }
    answerStart(true, {});
}

void StreamCapture::captureFailed(const CaptureFailure &failure)
{
    bool started = false;
    {
        std::lock_guard lock(m_stateLock);
        started = m_started;
        // The user is told in our words that the device went away; the log keeps the server's.
        if (started && !m_interruption)
            m_interruption = failure.reason == CaptureFailure::Reason::disconnected ? m_texts.disconnected
                                                                                   : failure.description;
    }
    if (started)
        logInterruption(failure.description);
    else if (failure.reason == CaptureFailure::Reason::noDevice)
        answerStart(false, m_texts.noDevice);
    else
        answerStart(false, m_texts.failurePrefix + failure.description,
                    failure.reason == CaptureFailure::Reason::refused);
}

void StreamCapture::captureAudio(const AudioBlock &block)
{
    {
        std::lock_guard lock(m_stateLock);
        if (m_interruption)
            return;
    }
    try {
        m_writer->append(block);
    } catch (const AppError &error) {
        // A track with a hole would no longer line up with the other one, and a full disk
        // stays full: the track ends with what was written, and says why.
        {
            std::lock_guard lock(m_stateLock);
            m_interruption = error.message();
        }
        logInterruption(error.message());
    }
}

void StreamCapture::logInterruption(const QString &reason) const
{
    if (m_texts.interruptionIsOurs)
        qCWarning(lcQuorvella).noquote() << m_texts.interruptionPrefix + reason;
    else
        qWarning().noquote() << m_texts.interruptionPrefix + reason;
}

void StreamCapture::answerStart(bool started, const QString &error, bool refused)
{
    // Called on the server's thread; the stream, and so this object, outlive the posted call
    // unless the stream is stopped first, and then the call is dropped with the object.
    QMetaObject::invokeMethod(
        this, [this, started, error, refused] { Q_EMIT startAnswered(started, error, refused); }, Qt::QueuedConnection);
}

SystemAudioCapture::SystemAudioCapture(AudioServer &server, std::unique_ptr<AudioFileWriter> writer,
                                       std::chrono::milliseconds startTimeout, QObject *parent)
    : StreamCapture(server, CaptureSource::callSound, std::move(writer), startTimeout,
                    Texts{QStringLiteral("No sound output available for audio capture."),
                          QStringLiteral("Could not capture the call sound: "),
                          QStringLiteral("SystemAudioCapture stopped with error: "),
                          QStringLiteral("the sound output was disconnected."), false},
                    parent)
{
}

MicCapture::MicCapture(AudioServer &server, std::unique_ptr<AudioFileWriter> writer,
                       std::chrono::milliseconds startTimeout, QObject *parent)
    : StreamCapture(server, CaptureSource::microphone, std::move(writer), startTimeout,
                    Texts{QStringLiteral("No microphone input available."),
                          QStringLiteral("Could not capture the microphone: "),
                          QStringLiteral("MicCapture stopped with error: "),
                          QStringLiteral("the microphone was disconnected."), true},
                    parent)
{
}
