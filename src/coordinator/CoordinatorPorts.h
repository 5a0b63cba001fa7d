#pragma once

#include "Accessibility.h"
#include "RecordingResult.h"
#include "Records.h"
#include "SpeakerTimeline.h"
#include "SpeechEngine.h"
#include "Transcript.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// The narrow views of the services that the coordinator drives. Each has one adapter over
// the real service (CoordinatorBackends.h) and is replaced by a fake in the tests.

// The two-track recorder.
class RecordingControl {
public:
    virtual ~RecordingControl() = default;
    // Throws AppError when the call sound cannot be recorded.
    virtual QCoro::Task<> start(bool includeMic) = 0;
    // Throws AppError when not recording or when the call track holds no audio.
    virtual QCoro::Task<RecordingResult> stop() = 0;
    // The kept tracks of a recording that the last run did not live to stop, given once.
    virtual QStringList takeUnfinishedTracks() { return {}; }
};

// The speech model and the transcription of a finished recording.
class SpeechTranscriber {
public:
    virtual ~SpeechTranscriber() = default;
    virtual bool isModelReady() const = 0;
    // Throws AppError when the model cannot be loaded.
    virtual QCoro::Task<> prepare(QString model) = 0;
    // Throws AppError when the tracks cannot be transcribed, and TranscriptionCancelled
    // once `stop` is requested; then the tracks are kept and no transcript file is written.
    virtual QCoro::Task<Transcript> transcribe(RecordingResult recording, QString model, QString userLanguage,
                                               std::optional<QString> saveFolder, std::stop_token stop) = 0;
};

// A running active-speaker monitor of one recording.
class SpeakerMonitor {
public:
    virtual ~SpeakerMonitor() = default;
    virtual void begin() = 0;
    virtual void stop() = 0;
    virtual std::shared_ptr<SpeakerTimeline> timeline() const = 0;
};

// The meeting application's screen, read through the accessibility interface.
class CallReader {
public:
    using SpeakerCallback = std::function<void(const std::optional<QString> &speaker)>;

    virtual ~CallReader() = default;
    // Whether this process may read other applications; with `ask`, the desktop is first asked
    // to switch access on. Reads off the main thread.
    virtual QCoro::Task<bool> isTrusted(bool ask) = 0;
    // The desktop's announcements that the grant may have changed; null when it makes none.
    virtual TrustChanges *trustChanges() = 0;
    // Absent when the meeting application cannot be read. Reads off the main thread.
    virtual QCoro::Task<std::optional<bool>> isInCall() = 0;
    // A monitor that reports every read of the active speaker to `onDetect`; not begun.
    virtual std::unique_ptr<SpeakerMonitor> monitor(QStringList roster, SpeakerCallback onDetect) = 0;
};

// Ticket creation and the tracker pickers.
class TicketClient {
public:
    virtual ~TicketClient() = default;
    // All three throw AppError with a message for the user.
    virtual QCoro::Task<TicketResult> create(TicketDraft draft) = 0;
    virtual QCoro::Task<QList<Option>> listProjects(TicketSystem system) = 0;
    virtual QCoro::Task<QList<Option>> listAssignees(TicketSystem system, std::optional<QString> projectId) = 0;
};

// Local notifications on the desktop. Posting never fails: an undeliverable notification is lost.
class Notifier {
public:
    virtual ~Notifier() = default;
    // A notification with `id` replaces the one posted earlier under the same id.
    virtual void post(const QString &title, const QString &body, const QString &id) = 0;
};

// Keeps the display awake while one is held. A second acquire is a no-op; release without a
// held lock does nothing.
class WakeLock {
public:
    virtual ~WakeLock() = default;
    virtual void acquire(const QString &reason) = 0;
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
};
