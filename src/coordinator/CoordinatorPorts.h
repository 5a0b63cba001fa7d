#pragma once

#include "Accessibility.h"
#include "RecordingControl.h"
#include "Records.h"
#include "SpeakerTimeline.h"
#include "SpeechEngine.h"
#include "SpeechTranscriber.h"
#include "TicketClient.h"
#include "Transcript.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "Accessibility.h"
#include "RecordingControl.h"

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
