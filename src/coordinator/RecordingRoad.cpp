#include "AppViewModel.h"

#include "AppConfig.h"
#include "AppError.h"
#include "AuthUser.h"
#include "CaptureAccessError.h"
#include "Blanks.h"
#include "Logging.h"
#include "MeetingDate.h"

#include <QLocale>
#include <QSettings>
#include <QtDebug>
#include <QCoro/QCoroTimer>
#include <cmath>

namespace {

const QString wakeLockReason = QStringLiteral("Recording & transcribing a meeting");
const QString setupStatus = QStringLiteral("Finishing one-time setup — recording unlocks when it's done");

// Shown when the sound server refuses to let us record the call.
const QString capturePermissionMessage = QStringList{
    QStringLiteral("Quorvella records the call audio (the “Call” track) from your sound server’s output monitor — "
                   "a different permission from Microphone. Microphone only covers your own voice (the “You” "
                   "track), so allowing it isn’t enough."),
    QString(),
    QStringLiteral("Grant access to the call sound:"),
    QStringLiteral("1. In your desktop’s privacy settings, allow Quorvella to record sound (if it runs in a "
                   "sandbox, let it reach PulseAudio or PipeWire)."),
    QStringLiteral("2. Fully quit Quorvella (Ctrl+Q) and reopen it — the grant only takes effect on relaunch."),
}.join(u'\n');

} // namespace

struct AppViewModel::StopState {
    std::stop_source cancel; // requested by Cancel; the transcription stops at its next window
    quint64 recording = 0;   // the count of started recordings when this stop began
    MeetingContext context;  // of the recording it stops
    QDateTime startedAt;     // when that recording began
};

void AppViewModel::toggleRecording()
{
    switch (m_phase) {
    case Phase::Idle:
    case Phase::Ready:
    case Phase::Working: // the recorder runs beside a push or an extraction, as for a detected meeting
        settleMeetingByHand(true);
        runDetached(startRecording(false), "recording start");
        break;
    case Phase::Recording:
        settleMeetingByHand(false);
        beginStop();
        break;
    case Phase::Transcribing:
        cancelTranscription();
        break;
    }
}

// The detector's verdict moves automatic recording only once it has held (see
// CoordinatorTimings): a verdict that flaps back before then changes nothing.
void AppViewModel::onMeetingChanged(bool inMeeting)
{
    if (m_inMeeting == inMeeting)
        return;
    m_inMeeting = inMeeting;
    if (inMeeting == m_meetingHeld)
        m_meetingSettle.stop();
    else
        m_meetingSettle.start(inMeeting ? m_timings.meetingStartHold : m_timings.meetingEndGrace);
}

// A meeting that begins while a push or a task extraction runs (the phase `working`) is
// recorded at once: the recorder runs beside them, as they run beside a recording, and waiting
// for their end (a slow tracker, a long extraction on the device) would lose its beginning.
// One that begins while the last meeting is transcribed waits for that transcription's end: a
// recording started beside it would share the live transcript, the summary's meeting, the
// display's wake lock and the phase with a stop that still sets them all.
void AppViewModel::onMeetingSettled()
{
    m_meetingHeld = m_inMeeting;
    if (!m_meetingHeld)
        m_meetingAwaitsRecording = false;
    if (!m_autoMode)
        return;
    if (m_meetingHeld && m_phase == Phase::Transcribing)
        m_meetingAwaitsRecording = true;
    else if (m_meetingHeld && m_phase != Phase::Recording)
        recordDetectedMeeting();
    else if (!m_meetingHeld && m_phase == Phase::Recording)
        beginStop();
}

// The detector may learn more of the meeting while it is recorded (its calendar event after its
// client): the recording keeps what it lacks, from a context that names no other meeting.
void AppViewModel::completeRecordedContext(const MeetingContext &context)
{
    if (m_phase != Phase::Recording)
        return;
    MeetingContext &kept = m_recordedContext;
    const auto agree = [](const std::optional<QString> &a, const std::optional<QString> &b) {
        return !a || !b || *a == *b;
    };
    if (!agree(kept.title, context.title) || !agree(kept.platform, context.platform))
        return;
    if (!kept.title)
        kept.title = context.title;
    if (!kept.platform)
        kept.platform = context.platform;
    if (kept.attendees.isEmpty())
        kept.attendees = context.attendees;
}

void AppViewModel::onModelPrepared()
{
    if (isRecordingOrTranscribing())
        return; // a meeting refused meanwhile waits for the transcription's end
    if (m_services.transcriber.isModelReady()) {
        recordMeetingHeldMeanwhile();
        if (m_statusText == setupStatus)
            setStatusText(m_phase == Phase::Working ? m_heldWork.last().status : QStringLiteral("Ready"));
    } else if (const TranscriptionService *service = transcription();
               service && service->loadFailed() && m_statusText == setupStatus) {
        setStatusText(service->status());
    }
}

void AppViewModel::recordDetectedMeeting()
{
    setStatusText(QStringLiteral("Meeting detected — recording"));
    runDetached(startRecording(true), "recording start");
}

// Called once a stop has let go of everything it sets. The meeting stopped by hand never
// awaits: its verdict held before that stop.
void AppViewModel::recordMeetingHeldMeanwhile()
{
    if (std::exchange(m_meetingAwaitsRecording, false) && m_autoMode && m_meetingHeld)
        recordDetectedMeeting();
}

// A start or stop by hand happens at once and decides for a verdict still settling: a meeting
// about to be held is not then recorded by itself, and a meeting about to be over does not stop
// a recording started by hand. After a stop by hand a meeting about to be over is left to
// settle: if it goes on instead (its microphone taken again) it stays the meeting the user
// stopped, and is not recorded again.
void AppViewModel::settleMeetingByHand(bool starting)
{
    if (!m_meetingSettle.isActive() || !(starting || m_inMeeting))
        return;
    m_meetingSettle.stop();
    m_meetingHeld = m_inMeeting;
}

QCoro::Task<> AppViewModel::startRecording(bool detected)
{
    if (m_isStartingRecording || m_phase == Phase::Recording || m_phase == Phase::Transcribing)
        co_return;
    m_isStartingRecording = true;
    if (!m_services.transcriber.isModelReady()) {
        // The detected meeting is recorded once the model is ready, if it is still on.
        if (detected)
            m_meetingAwaitsRecording = true;
        const TranscriptionService *service = transcription();
        if (service && service->loadFailed()) {
            // No setup is running that would unlock recording: say why it stopped, wherever
            // the start came from (the tray, the detector), as the record card does.
            setStatusText(service->status());
            setErrorMessage(service->status()
                            + QStringLiteral("\nRecording needs on-device transcription: press “Try again” on Home to "
                                             "set it up again."));
        } else {
            setStatusText(setupStatus);
        }
        m_isStartingRecording = false;
        co_return;
    }
    setErrorMessage(std::nullopt);
    setStatusText(QStringLiteral("Starting…"));
    // The sound server's capture needs no grant, so there is no access to check first.
    // The accessibility grant is read again while the capture starts; the speaker monitor and
    // the leave watch take the grant known when the capture has started.
    refreshAccessibility();

    QPointer<AppViewModel> self(this);
    std::exception_ptr failure;
    try {
        co_await m_services.recorder.start(m_includeMic);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The sound server's refusal is told by its error code, whatever words it comes in.
        bool refused = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CaptureAccessError &) {
            refused = true;
        } catch (...) {
        }
        const QString reason = describeError(failure);
        qCWarning(lcQuorvella).noquote() << "recorder.start failed: " + reason;
        if (refused) {
            setStatusText(QStringLiteral("Needs permission to record the call sound"));
            setErrorMessage(capturePermissionMessage);
        } else {
            setErrorMessage(QStringLiteral("Couldn't start recording: ") + reason);
            setStatusText(QStringLiteral("Ready"));
        }
        m_isStartingRecording = false;
        co_return;
    }
    if (!self)
        co_return;
    ++m_recordingCount;
    m_recordingStartedAt = m_now();
    m_recordedContext = m_services.detector.context();
    m_unshownResult.reset(); // this recording's result will replace it
    setTranscript({});
    setSummary({});
    // A summary written from now on belongs to this recording, never to the previous meeting.
    m_currentMeetingID.reset();
    setPhase(Phase::Recording);
    setStatusText(QStringLiteral("Recording…"));
    m_services.wakeLock.acquire(wakeLockReason);
    startSpeakerMonitor();
    startLeaveWatch();
    m_isStartingRecording = false;
    if (detected)
        m_services.notifier.post(QStringLiteral("Meeting detected"),
                                 QStringLiteral("Quorvella is recording and transcribing it locally."),
                                 QStringLiteral("rec-start"));
}

void AppViewModel::startSpeakerMonitor()
{
    if (!canDiarize())
        return;
    QPointer<AppViewModel> self(this);
    m_speakerMonitor = m_services.calls.monitor(m_services.detector.context().attendees,
                                                [self](const std::optional<QString> &speaker) {
                                                    if (self)
                                                        self->setDetectedSpeaker(speaker);
                                                });
    m_speakerMonitor->begin();
}

void AppViewModel::startLeaveWatch()
{
    if (!canDiarize())
        return;
    if (m_leaveWatchCancelled)
        *m_leaveWatchCancelled = true;
    m_leaveWatchCancelled = std::make_shared<bool>(false);
    runDetached(leaveWatch(m_leaveWatchCancelled), "leave watch");
}

QCoro::Task<> AppViewModel::leaveWatch(std::shared_ptr<bool> cancelled)
{
    QPointer<AppViewModel> self(this);
    CallReader &calls = m_services.calls;
    const auto interval = m_timings.leaveWatchInterval;
    // The recording ends on the second "no call" in a row after a call was seen; an
    // unreadable answer neither counts nor resets.
    bool wasInCall = false;
    int misses = 0;
    for (;;) {
        co_await QCoro::sleepFor(interval);
        if (!self || *cancelled || m_phase != Phase::Recording)
            co_return;
        const std::optional<bool> inCall = co_await calls.isInCall();
        if (!self || *cancelled || m_phase != Phase::Recording)
            co_return;
        if (!inCall)
            continue;
        if (*inCall) {
            wasInCall = true;
            misses = 0;
        } else if (wasInCall && misses > 0) {
            setStatusText(QStringLiteral("Meeting ended — wrapping up…"));
            beginStop();
            co_return;
        } else if (wasInCall) {
            misses = 1;
        }
    }
}

void AppViewModel::beginStop()
{
    if (m_phase != Phase::Recording)
        return;
    runDetached(stopRecording(std::make_shared<StopState>()), "stop");
}

QCoro::Task<> AppViewModel::stopRecording(std::shared_ptr<StopState> stop)
{
    if (m_phase != Phase::Recording)
        co_return;
    m_stop = stop;
    stop->recording = m_recordingCount;
    stop->context = m_recordedContext;
    stop->startedAt = m_recordingStartedAt;
    const std::shared_ptr<SpeakerTimeline> timeline = endSpeakerWatch();
    setPhase(Phase::Transcribing);
    setStatusText(QStringLiteral("Transcribing locally…"));

    QPointer<AppViewModel> self(this);
    const auto cancelled = [&] { return stop->cancel.stop_requested(); };
    RecordingResult recording;
    std::exception_ptr failure;
    try {
        recording = co_await m_services.recorder.stop();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || cancelled())
        co_return;
    if (failure) {
        failStop(stop, failure);
        co_return;
    }
    const double recordedSeconds = double(stop->startedAt.msecsTo(m_now())) / 1000;
    const std::optional<QString> cutShort = interruptionMessage(recording, recordedSeconds);

    Transcript transcript;
    try {
        const std::stop_token cancel = stop->cancel.get_token();
        transcript = co_await transcribe(recording, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (cancelled()) {
        // A transcript that was finished before the cancel took hold stays shown, but no meeting
        // is saved; once a newer recording has started, the live state is that one's.
        if (!failure && m_recordingCount == stop->recording)
            setTranscript(transcript);
        co_return;
    }
    if (failure) {
        failStop(stop, failure);
        co_return;
    }
    if (m_stop == stop)
        m_stop.reset();

    if (timeline)
        transcript = diarize(std::move(transcript), *timeline);
    showStopResult(transcript, recording, cutShort);
    if (!transcript.segments.isEmpty())
        saveStoppedMeeting(*stop, transcript, cutShort.has_value());
    m_services.wakeLock.release();
    recordMeetingHeldMeanwhile();
}

std::shared_ptr<SpeakerTimeline> AppViewModel::endSpeakerWatch()
{
    std::shared_ptr<SpeakerTimeline> timeline;
    if (m_speakerMonitor) {
        m_speakerMonitor->stop();
        timeline = m_speakerMonitor->timeline();
        m_speakerMonitor.reset();
    }
    setDetectedSpeaker(std::nullopt);
    if (m_leaveWatchCancelled) {
        *m_leaveWatchCancelled = true;
        m_leaveWatchCancelled.reset();
    }
    return timeline;
}

QCoro::Task<Transcript> AppViewModel::transcribe(const RecordingResult &recording, std::stop_token cancel)
{
    const QString model = modelName(m_config ? m_config->accuracyLevel() : QString(), QStringLiteral("large-v3"));
    const QString language = m_config ? m_config->userLanguage() : QStringLiteral("auto");
    const std::optional<QString> folder =
        m_config ? std::optional(m_config->transcriptsFolderURL().toLocalFile()) : std::nullopt;
    return m_services.transcriber.transcribe(recording, model, language, folder, std::move(cancel));
}

void AppViewModel::failStop(const std::shared_ptr<StopState> &stop, const std::exception_ptr &error)
{
    // Whatever threw, the engine or the standard library included, the stop ends here with
    // the alert: it must never stay in "Transcribing locally…" with the display kept awake.
    if (m_stop == stop)
        m_stop.reset();
    setErrorMessage(describeError(error));
    leaveTranscribing(Phase::Idle, std::nullopt);
    m_services.wakeLock.release();
    recordMeetingHeldMeanwhile();
}

void AppViewModel::showStopResult(const Transcript &transcript, const RecordingResult &recording,
                                  const std::optional<QString> &cutShort)
{
    setTranscript(transcript);
    const int lines = int(transcript.segments.size());
    leaveTranscribing(Phase::Ready, cutShort && lines > 0
                                        ? QStringLiteral("Transcribed — the recording was cut short")
                                        : stopStatus(lines, recording.systemFrames, recording.systemPeak));
    // The meeting keeps what was recorded; what is missing, and why, must not pass unseen.
    if (cutShort)
        setErrorMessage(cutShort);
}

void AppViewModel::saveStoppedMeeting(const StopState &stop, const Transcript &transcript, bool cutShort)
{
    m_services.defaults.setValue(QStringLiteral("didFirstTranscript"), true);
    // The meeting is the one recorded: its context as the recording began and while it ran, its
    // date that beginning. The detector's context now may be empty (an automatic stop follows
    // the meeting's end, and the transcription takes minutes) or already the next meeting's.
    Meeting meeting;
    meeting.title = autoTitle(stop.context, stop.startedAt);
    meeting.date = Timestamp::fromDateTime(stop.startedAt);
    meeting.platform = stop.context.platform;
    meeting.transcript = transcript.plainText();
    meeting.summary = m_summary;
    meeting.attendees = stop.context.attendees;
    m_services.meetingStore.add(meeting);
    m_currentMeetingID = meeting.id;
    const qsizetype lines = transcript.segments.size();
    m_services.notifier.post(cutShort ? QStringLiteral("Transcript ready — recording cut short")
                                      : QStringLiteral("Transcript ready"),
                             QString::number(lines) + (lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
                                 QStringLiteral(" transcribed — extract tasks to make tickets."),
                             QStringLiteral("transcript-ready"));
}

QString AppViewModel::stopStatus(int lines, qint64 systemFrames, float systemPeak)
{
    // A peak that is not a number says nothing was measured: read it as silence.
    const bool silent = !std::isfinite(systemPeak) || systemPeak < 0.01f;
    if (lines > 0)
        return silent ? QStringLiteral("Transcribed — only your mic (no call audio was captured)")
                      : QStringLiteral("Transcribed");
    const qint64 seconds = systemFrames / 16000;
    if (silent)
        return QStringLiteral("No call audio captured (%1s, silent) — is the meeting audio playing through your computer?")
            .arg(seconds);
    return QStringLiteral("Captured %1s (level %2%) but no speech was recognized.")
        .arg(seconds)
        .arg(qint64(systemPeak * 100));
}

std::optional<QString> AppViewModel::interruptionMessage(const RecordingResult &recording, double recordedSeconds)
{
    const auto clock = [](double seconds) {
        const qint64 whole = qint64(std::max(seconds, 0.0));
        return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    };
    QStringList lines;
    const auto track = [&](const QString &name, const std::optional<QString> &reason, qint64 frames, double offset) {
        if (!reason)
            return;
        // The track's own length, placed on the recording's time line.
        const double stoppedAt = offset + double(frames) / 16000;
        lines.append(QStringLiteral("The %1 track stopped at %2 of %3: %4")
                         .arg(name, clock(stoppedAt), clock(std::max(recordedSeconds, stoppedAt)), *reason));
    };
    track(QStringLiteral("call (“Call”)"), recording.systemInterruption, recording.systemFrames, recording.systemOffset);
    track(QStringLiteral("microphone (“You”)"), recording.micInterruption, recording.micFrames, recording.micOffset);
    if (lines.isEmpty())
        return std::nullopt;
    lines.prepend(QStringLiteral("Part of this recording is missing — the meeting keeps what was recorded."));
    return lines.join(u'\n');
}

void AppViewModel::cancelTranscription()
{
    if (m_phase != Phase::Transcribing)
        return;
    if (m_stop) {
        m_stop->cancel.request_stop();
        m_stop.reset();
    }
    leaveTranscribing(Phase::Ready, QStringLiteral("Transcription canceled"));
    m_services.wakeLock.release();
    recordMeetingHeldMeanwhile();
}

Transcript AppViewModel::diarize(Transcript transcript, const SpeakerTimeline &timeline) const
{
    if (timeline.samples().isEmpty())
        return transcript;
    for (TranscriptSegment &segment : transcript.segments) {
        if (segment.speaker != Speaker::others)
            continue;
        if (const std::optional<QString> name = timeline.name(segment.start, m_timings.speakerTolerance))
            segment.speakerName = name;
    }
    return transcript;
}

QString AppViewModel::autoTitle(const MeetingContext &context, const QDateTime &startedAt)
{
    if (context.title && !trimBlanks(*context.title).isEmpty())
        return *context.title;
    const QString date = formatMeetingDate(startedAt);
    return context.platform ? *context.platform + QStringLiteral(" meeting — ") + date
                            : QStringLiteral("Meeting — ") + date;
}

QString AppViewModel::selfName() const
{
    const std::optional<AuthUser> user = AuthUser::cached(m_services.defaults);
    const QString name = user ? trimBlanks(user->name) : QString();
    if (name.isEmpty())
        return QStringLiteral("You");
    return name.section(u' ', 0, 0);
}

SpeakerNaming AppViewModel::naming(const QStringList &attendees) const
{
    SpeakerNaming naming;
    naming.selfName = selfName();
    QStringList others;
    for (const QString &name : attendees)
        if (!name.isEmpty() && name.compare(naming.selfName, Qt::CaseInsensitive) != 0)
            others.append(name);
    if (others.size() == 1)
        naming.callName = others.first();
    return naming;
}
