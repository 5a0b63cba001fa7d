#include "CoordinatorFakes.h"

#include "AuthUser.h"
#include "TaskOutcome.h"

#include <QSignalSpy>
#include <QtTest>

using Phase = AppViewModel::Phase;

namespace {

// Starts a recording and waits until it runs.
void record(CoordinatorFixture &f)
{
    f.vm.toggleRecording();
    QTRY_COMPARE(f.vm.phase(), Phase::Recording);
}

// Records and stops; waits for the stop to end.
void recordAndStop(CoordinatorFixture &f)
{
    record(f);
    f.vm.toggleRecording();
    QTRY_VERIFY(f.vm.phase() != Phase::Transcribing);
}

// The hold and the grace of the tests of automatic recording's timing.
constexpr std::chrono::milliseconds meetingSettle{400};

// Takes or releases the microphone while a Zoom client runs, and waits for the detector's verdict.
void setMicrophone(CoordinatorFixture &f, bool inUse)
{
    f.microphone.setInUse(inUse);
    QTRY_COMPARE(f.detector.isInMeeting(), inUse);
}

// Flaps the microphone for `length` from `resting`, as a client does whose user mutes and unmutes:
// every change of the verdict is undone at once, the next one follows 50 ms later.
void flapMicrophone(CoordinatorFixture &f, bool resting, std::chrono::milliseconds length)
{
    QElapsedTimer flapping;
    flapping.start();
    while (flapping.elapsed() < length.count()) {
        setMicrophone(f, !resting);
        setMicrophone(f, resting);
        QTest::qWait(50);
    }
}

CoordinatorTimings settlingTimings()
{
    CoordinatorTimings timing = CoordinatorFixture::timings();
    timing.meetingStartHold = meetingSettle;
    timing.meetingEndGrace = meetingSettle;
    return timing;
}

// A started coordinator in automatic mode with a Zoom client running and the microphone free.
void startWithZoom(CoordinatorFixture &f)
{
    f.apps.launch({7, QStringLiteral("zoom"), QStringLiteral("zoom")});
    f.vm.configure(f.config);
    QTRY_COMPARE(f.detector.context().platform, "Zoom");
}

// A calendar event happening now, with a meeting link and attendees.
CalendarEvent meetingEvent(const QString &title, const QString &link, const QStringList &attendees)
{
    CalendarEvent event;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    event.start = now.addSecs(-60);
    event.end = now.addSecs(3600);
    event.title = title;
    event.url = QUrl(link);
    for (const QString &name : attendees)
        event.attendees.append(name);
    return event;
}

} // namespace

class TestAppViewModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void secondStartWhileTheFirstWaitsIsIgnored()
    {
        CoordinatorFixture f;
        f.transcriber.transcript = {};
        f.recorder.startGate.closed = true;
        f.vm.toggleRecording();
        f.vm.toggleRecording();
        QCOMPARE(f.recorder.starts, 1);
        QCOMPARE(f.vm.statusText(), "Starting…");
        f.recorder.startGate.open();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.recorder.starts, 1);
        QCOMPARE(f.vm.statusText(), "Recording…");
        QVERIFY(f.wakeLock.held);
        QCOMPARE(f.wakeLock.lastReason, "Recording & transcribing a meeting");
        QVERIFY(f.recorder.lastIncludeMic);
    }

    void startRefusedUntilTheModelIsReady()
    {
        CoordinatorFixture f;
        f.transcriber.ready = false;
        QSignalSpy phases(&f.vm, &AppViewModel::phaseChanged);
        f.vm.toggleRecording();
        QCOMPARE(f.vm.statusText(), "Finishing one-time setup — recording unlocks when it's done");
        QCOMPARE(f.recorder.starts, 0);
        QCOMPARE(phases.count(), 0);
        f.transcriber.ready = true;
        record(f); // the refused start left nothing behind that blocks the next one
    }

    void failedStarts_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("permissionMessage");
        QTest::newRow("refused by the sound server") << "Could not capture the call sound: Access denied" << true
                                                     << "Needs permission to record the call sound" << true;
        // Only the server's refusal explains the permission, not the words of another error.
        QTest::newRow("permission in other words") << "Permission declined: not authorized" << false << "Ready" << false;
        QTest::newRow("other") << "No call sound device." << false << "Ready" << false;
    }
    void failedStarts()
    {
        QFETCH(QString, error);
        QFETCH(bool, refused);
        QFETCH(QString, status);
        QFETCH(bool, permissionMessage);
        CoordinatorFixture f;
        f.recorder.startError = error;
        f.recorder.startRefused = refused;
        QTest::ignoreMessage(QtWarningMsg, qPrintable("recorder.start failed: " + error));
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.statusText(), status);
        QCOMPARE(f.vm.phase(), Phase::Idle);
        QVERIFY(!f.wakeLock.held);
        QVERIFY(f.vm.errorMessage());
        if (permissionMessage)
            QVERIFY(f.vm.errorMessage()->startsWith("Quorvella records the call audio (the “Call” track)"));
        else
            QCOMPARE(*f.vm.errorMessage(), "Couldn't start recording: " + error);
        f.recorder.startError.reset();
        record(f);
        QVERIFY(!f.vm.errorMessage()); // a start clears the earlier alert
    }

    void detectorStartsAndStopsInAutoMode()
    {
        CoordinatorFixture f;
        f.recorder.startGate.closed = true;
        f.vm.configure(f.config);
        QStringList statuses;
        QString shown = f.vm.statusText();
        connect(&f.vm, &AppViewModel::stateChanged, this, [&] {
            if (f.vm.statusText() != std::exchange(shown, f.vm.statusText()))
                statuses.append(shown);
        });
        f.microphone.setInUse(true);
        f.apps.launch({7, QStringLiteral("zoom"), QStringLiteral("zoom")});
        QTRY_COMPARE(f.recorder.starts, 1);
        QCOMPARE(statuses, (QStringList{"Meeting detected — recording", "Starting…"}));
        QVERIFY(f.notifier.posts.isEmpty()); // announced only once the recorder runs
        f.recorder.startGate.open();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.notifier.posts.size(), 1);
        QCOMPARE(f.notifier.posts[0].title, "Meeting detected");
        QCOMPARE(f.notifier.posts[0].body, "Quorvella is recording and transcribing it locally.");
        QCOMPARE(f.notifier.posts[0].id, "rec-start");

        f.microphone.setInUse(false);
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        QCOMPARE(f.recorder.stops, 1);
        QCOMPARE(f.store.meetings().size(), 1);
        QCOMPARE(f.store.meetings()[0].platform, "Zoom");
    }

    void detectorIsIgnoredWithAutoModeOffOrWhileBusy()
    {
        CoordinatorFixture f;
        f.vm.setAutoMode(false);
        f.vm.configure(f.config);
        f.microphone.setInUse(true);
        f.apps.launch({7, QStringLiteral("zoom"), QStringLiteral("zoom")});
        QTRY_VERIFY(f.detector.isInMeeting());
        QTest::qWait(100); // well past the hold
        QCOMPARE(f.recorder.starts, 0);

        // A meeting reported while a recording runs starts nothing more.
        f.microphone.setInUse(false);
        QTRY_VERIFY(!f.detector.isInMeeting());
        f.vm.setAutoMode(true);
        record(f);
        f.microphone.setInUse(true);
        QTRY_VERIFY(f.detector.isInMeeting());
        QTest::qWait(100);
        QCOMPARE(f.recorder.starts, 1);
        QCOMPARE(f.vm.phase(), Phase::Recording);
    }

    // A microphone that flaps neither starts a recording nor splits one: a meeting is recorded
    // once it has held, and its recording stops once it has been over for a while.
    void aMeetingIsRecordedOnceItHolds()
    {
        CoordinatorFixture f({}, settlingTimings());
        startWithZoom(f);

        flapMicrophone(f, false, 2 * meetingSettle);
        QCOMPARE(f.recorder.starts, 0);
        QVERIFY(f.notifier.posts.isEmpty());
        QCOMPARE(f.vm.statusText(), "Ready");

        QElapsedTimer held;
        held.start();
        setMicrophone(f, true);
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        // Qt's coarse timers may fire up to 5 % early.
        QVERIFY2(held.elapsed() >= meetingSettle.count() * 95 / 100, qPrintable(QString::number(held.elapsed())));
        QCOMPARE(f.recorder.starts, 1);

        flapMicrophone(f, true, 2 * meetingSettle);
        QCOMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.recorder.stops, 0);

        QElapsedTimer over;
        over.start();
        setMicrophone(f, false);
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        QVERIFY2(over.elapsed() >= meetingSettle.count() * 95 / 100, qPrintable(QString::number(over.elapsed())));
        QCOMPARE(f.recorder.starts, 1);
        QCOMPARE(f.recorder.stops, 1);
        QCOMPARE(f.store.meetings().size(), 1);
        QStringList posted;
        for (const FakeNotifier::Post &post : f.notifier.posts)
            posted.append(post.id);
        QCOMPARE(posted, (QStringList{"rec-start", "transcript-ready"}));
    }

    // With automatic recording on, a meeting that is on while the speech model is set up (the
    // first download, a load at start, another accuracy) is recorded as soon as the model is
    // ready, if it is still on; the status line keeps no promise that the setup's end breaks.
    void aMeetingDuringTheModelSetupIsRecordedOnceItIsReady_data()
    {
        QTest::addColumn<bool>("accuracyChange"); // else the setup at start
        QTest::addColumn<bool>("stillOn");
        QTest::newRow("setup at start") << false << true;
        QTest::newRow("accuracy change") << true << true;
        QTest::newRow("ended during the setup") << false << false;
    }
    void aMeetingDuringTheModelSetupIsRecordedOnceItIsReady()
    {
        QFETCH(bool, accuracyChange);
        QFETCH(bool, stillOn);
        CoordinatorFixture f;
        f.config.setAccuracyLevel("accurate");
        f.transcriber.prepareGate.closed = !accuracyChange;
        startWithZoom(f);
        if (accuracyChange) {
            f.transcriber.prepareGate.closed = true;
            f.config.setAccuracyLevel("fastest");
        }
        QVERIFY(!f.transcriber.ready);
        setMicrophone(f, true);
        QTRY_COMPARE(f.vm.statusText(), "Finishing one-time setup — recording unlocks when it's done");
        QCOMPARE(f.recorder.starts, 0);
        if (!stillOn) {
            setMicrophone(f, false);
            QTest::qWait(200); // well past the grace
        }

        f.transcriber.prepareGate.open();
        if (!stillOn) {
            QTRY_COMPARE(f.vm.statusText(), "Ready");
            QTest::qWait(100);
            QCOMPARE(f.recorder.starts, 0);
            return;
        }
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.recorder.starts, 1);
        QCOMPARE(f.vm.statusText(), "Recording…");
        QCOMPARE(f.notifier.posts.last().id, "rec-start");
    }

    // A meeting is stored as it was recorded: with the context it had when its recording began,
    // completed while it ran (its calendar event found after its client), and dated by that
    // beginning; not with what the detector sees when the transcription ends, by which time its
    // event is over and the next one may have begun.
    void aMeetingIsStoredAsItWasRecorded()
    {
        CoordinatorFixture f;
        startWithZoom(f);
        const QDateTime began = f.now;
        setMicrophone(f, true);
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        f.calendar.allEvents = {meetingEvent("Design review", "https://zoom.us/j/1", {"Ann Lee", "Bob Park"})};
        f.apps.launch({8, QStringLiteral("editor"), QStringLiteral("editor")}); // the detector looks again
        QTRY_COMPARE(f.detector.context().title, "Design review");

        // Its event ends and its client quits; the next meeting begins while it is transcribed.
        f.transcriber.gate.closed = true;
        f.now = began.addSecs(3600);
        f.calendar.allEvents.clear();
        f.apps.quit(7);
        QTRY_COMPARE(f.transcriber.gate.waiting, 1);
        f.calendar.allEvents = {meetingEvent("Board meeting", "https://teams.live.com/meet/1", {"Carol Diaz", "Dan Wu"})};
        f.apps.launch({9, QStringLiteral("viewer"), QStringLiteral("viewer")});
        QTRY_COMPARE(f.detector.context().title, "Board meeting");
        f.transcriber.gate.open();
        QTRY_COMPARE(f.store.meetings().size(), 1);
        Meeting first = f.store.meetings()[0];
        QCOMPARE(first.title, "Design review");
        QCOMPARE(first.platform, "Zoom");
        QCOMPARE(first.attendees, (QStringList{"Ann Lee", "Bob Park"}));
        QCOMPARE(first.date, Timestamp::fromDateTime(began));

        // The next meeting, recorded once that transcription ended, is its own.
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        f.now = began.addSecs(7200);
        f.calendar.allEvents.clear();
        f.apps.quit(9);
        QTRY_COMPARE(f.store.meetings().size(), 2);
        const Meeting second = f.store.meetings()[0];
        QCOMPARE(second.title, "Board meeting");
        QCOMPARE(second.platform, "Microsoft Teams");
        QCOMPARE(second.attendees, (QStringList{"Carol Diaz", "Dan Wu"}));
        QCOMPARE(second.date, Timestamp::fromDateTime(began.addSecs(3600)));
        first = f.store.meetings()[1];
        QCOMPARE(first.title, "Design review");
    }

    // What the user starts or stops happens at once, and a meeting still settling does not undo it.
    void handStartsAndStopsAreImmediateAndFinal()
    {
        CoordinatorFixture f({}, settlingTimings());
        startWithZoom(f);

        // A meeting comes up during a recording started by hand, which the user then stops: the
        // meeting, once it has held, does not start another.
        f.vm.toggleRecording();
        QCOMPARE(f.recorder.starts, 1);
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        setMicrophone(f, true);
        f.vm.toggleRecording();
        QCOMPARE(f.recorder.stops, 1);
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        QTest::qWait(2 * meetingSettle.count());
        QCOMPARE(f.recorder.starts, 1);

        // Nor does the same meeting when its microphone is let go and taken again.
        flapMicrophone(f, true, 2 * meetingSettle);
        QTest::qWait(2 * meetingSettle.count());
        QCOMPARE(f.recorder.starts, 1);

        // A recording started by hand as the meeting ends is not stopped by that end.
        setMicrophone(f, false);
        f.vm.toggleRecording();
        QCOMPARE(f.recorder.starts, 2);
        QTest::qWait(2 * meetingSettle.count());
        QCOMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.recorder.stops, 1);
        QVERIFY(std::none_of(f.notifier.posts.cbegin(), f.notifier.posts.cend(),
                             [](const FakeNotifier::Post &post) { return post.id == "rec-start"; }));
    }

    void leaveWatch_data()
    {
        QTest::addColumn<QList<int>>("answers"); // 1 call, 0 no call, -1 unreadable
        QTest::addColumn<bool>("stops");
        QTest::newRow("call, no, no") << QList<int>{1, 0, 0} << true;
        QTest::newRow("call, no, unreadable, no") << QList<int>{1, 0, -1, 0} << true;
        QTest::newRow("call, no, call, no") << QList<int>{1, 0, 1, 0} << false;
        QTest::newRow("no call ever seen") << QList<int>{0, 0, 0, 0} << false;
        QTest::newRow("unreadable only") << QList<int>{-1, -1, -1} << false;
    }
    void leaveWatch()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, stops);
        CoordinatorFixture f;
        f.calls.trusted = true;
        for (int answer : answers)
            f.calls.answers.append(answer < 0 ? std::nullopt : std::optional(answer == 1));
        record(f);
        QTRY_VERIFY(f.calls.reads >= int(answers.size()) + 2 || f.vm.phase() != Phase::Recording);
        if (stops) {
            QTRY_COMPARE(f.vm.phase(), Phase::Ready);
            QCOMPARE(f.recorder.stops, 1);
            QCOMPARE(f.calls.reads, int(answers.size())); // the watch ends with the stop
        } else {
            QCOMPARE(f.vm.phase(), Phase::Recording);
            QCOMPARE(f.recorder.stops, 0);
        }
    }

    void noWatchOrMonitorWithoutAccessibility()
    {
        CoordinatorFixture f;
        f.calls.answers = {true, false, false};
        record(f);
        QTest::qWait(50);
        QCOMPARE(f.calls.reads, 0);
        QVERIFY(!f.calls.lastMonitor);
        QCOMPARE(f.vm.phase(), Phase::Recording);
    }

    void leaveWatchStopIsCancellable()
    {
        CoordinatorFixture f;
        f.calls.trusted = true;
        f.calls.answers = {true, false, false};
        f.transcriber.gate.closed = true;
        record(f);
        QTRY_COMPARE(f.vm.phase(), Phase::Transcribing);
        QCOMPARE(f.vm.statusText(), "Transcribing locally…");
        f.vm.toggleRecording();
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QCOMPARE(f.vm.statusText(), "Transcription canceled");
        QVERIFY(!f.wakeLock.held);
    }

    void stopOutcomes_data()
    {
        QTest::addColumn<bool>("withLines");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<float>("peak");
        QTest::addColumn<QString>("status");
        QTest::newRow("no lines, silent") << false << qint64(90 * 16000) << 0.005f
                                          << "No call audio captured (90s, silent) — is the meeting audio playing through your computer?";
        QTest::newRow("no lines, 95,999 frames") << false << qint64(95999) << 0.0f
                                                 << "No call audio captured (5s, silent) — is the meeting audio playing through your computer?";
        QTest::newRow("no lines, level") << false << qint64(12 * 16000) << 0.257f << "Captured 12s (level 25%) but no speech was recognized.";
        QTest::newRow("no lines, peak not a number") << false << qint64(16000) << std::numeric_limits<float>::quiet_NaN()
                                                     << "No call audio captured (1s, silent) — is the meeting audio playing through your computer?";
        QTest::newRow("only your mic") << true << qint64(16000) << 0.009f << "Transcribed — only your mic (no call audio was captured)";
        QTest::newRow("saved") << true << qint64(16000) << 0.01f << "Transcribed";
    }
    void stopOutcomes()
    {
        QFETCH(bool, withLines);
        QFETCH(qint64, frames);
        QFETCH(float, peak);
        QFETCH(QString, status);
        CoordinatorFixture f;
        f.recorder.result.systemFrames = frames;
        f.recorder.result.systemPeak = peak;
        if (!withLines)
            f.transcriber.transcript = {};
        recordAndStop(f);
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QCOMPARE(f.vm.statusText(), status);
        QVERIFY(!f.wakeLock.held);
        QCOMPARE(f.store.meetings().size(), withLines ? 1 : 0);
        QCOMPARE(f.defaults.value("didFirstTranscript").toBool(), withLines);
        QCOMPARE(f.notifier.posts.size(), withLines ? 1 : 0);
        if (withLines) {
            QCOMPARE(f.notifier.posts[0].title, "Transcript ready");
            QCOMPARE(f.notifier.posts[0].body, "2 lines transcribed — extract tasks to make tickets.");
            QCOMPARE(f.notifier.posts[0].id, "transcript-ready");
            const Meeting &meeting = f.store.meetings()[0];
            QCOMPARE(meeting.transcript.toString(), f.transcriber.transcript.plainText());
            QVERIFY(meeting.title.startsWith("Meeting — "));
            QCOMPARE(meeting.date, Timestamp::fromDateTime(f.now));
            QVERIFY(!meeting.tasks);
        }
    }

    void oneLineIsSingular()
    {
        CoordinatorFixture f;
        f.transcriber.transcript.segments.removeLast();
        recordAndStop(f);
        QCOMPARE(f.notifier.posts.last().body, "1 line transcribed — extract tasks to make tickets.");
    }

    void stopFailures_data()
    {
        QTest::addColumn<bool>("inRecorder");
        QTest::newRow("recorder") << true;
        QTest::newRow("transcription") << false;
    }
    void stopFailures()
    {
        QFETCH(bool, inRecorder);
        CoordinatorFixture f;
        (inRecorder ? f.recorder.stopError : f.transcriber.error) = QStringLiteral("It broke.");
        recordAndStop(f);
        QCOMPARE(f.vm.phase(), Phase::Idle);
        QCOMPARE(f.vm.statusText(), "Ready");
        QCOMPARE(f.vm.errorMessage(), "It broke.");
        QVERIFY(!f.wakeLock.held);
        QVERIFY(f.store.meetings().isEmpty());
    }

    // A meeting that could not be saved is told, and stays marked unsaved in the store.
    void aMeetingThatCannotBeSavedIsTold()
    {
        CoordinatorFixture f;
        QFile blocker(f.dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        const QString workspace = f.dir.filePath(QStringLiteral("file/Quorvella"));
        f.store.setWorkspaceFolder(workspace); // its parent is a file: nothing can be written there
        f.store.flush();
        f.vm.clearError();
        recordAndStop(f);
        f.store.flush();
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QVERIFY(f.vm.errorMessage());
        QVERIFY2(f.vm.errorMessage()->startsWith("Couldn't save the meetings to " + workspace + "/meetings.json: "),
                 qPrintable(*f.vm.errorMessage()));
        QCOMPARE(f.store.meetings().size(), 1);
        QVERIFY(f.store.unsavedIds().contains(f.store.meetings()[0].id));
    }

    // Tracks of a recording the last run did not live to stop are told once, with where they are.
    void theTracksOfACutRecordingAreToldAtConfiguration()
    {
        CoordinatorFixture f;
        f.recorder.unfinished = {QStringLiteral("/cache/recordings/system_17.wav"), QStringLiteral("/cache/recordings/mic_17.wav")};
        f.vm.configure(f.config);
        QVERIFY(f.vm.errorMessage());
        QCOMPARE(*f.vm.errorMessage(), QStringLiteral("The last recording was cut off when Quorvella ended without stopping it. "
                                                      "Its tracks were kept in /cache/recordings (system_17.wav, mic_17.wav)."));
        QVERIFY(f.recorder.unfinished.isEmpty());
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("duringRecorderStop");
        QTest::newRow("during the recorder's stop") << true;
        QTest::newRow("during transcription") << false;
    }
    void cancel()
    {
        QFETCH(bool, duringRecorderStop);
        CoordinatorFixture f;
        Gate &gate = duringRecorderStop ? f.recorder.stopGate : f.transcriber.gate;
        gate.closed = true;
        record(f);
        f.vm.toggleRecording();
        QTRY_COMPARE(gate.waiting, 1);
        f.vm.toggleRecording(); // Cancel
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QCOMPARE(f.vm.statusText(), "Transcription canceled");
        QVERIFY(!f.wakeLock.held);

        // A new recording starts; the cancelled stop's late result must not touch it.
        f.recorder.stopGate.closed = f.transcriber.gate.closed = false;
        record(f);
        gate.open();
        QTRY_COMPARE(gate.waiting, 0);
        QTest::qWait(20);
        QCOMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.vm.statusText(), "Recording…");
        QVERIFY(!f.vm.hasTranscript());
        QVERIFY(f.wakeLock.held);
        QVERIFY(f.store.meetings().isEmpty());
    }

    // Cancel reaches the transcription; one that finishes all the same stays shown, unsaved.
    void aCancelledStopKeepsItsTranscriptShown()
    {
        CoordinatorFixture f;
        f.transcriber.gate.closed = true;
        record(f);
        f.vm.toggleRecording();
        QTRY_COMPARE(f.transcriber.gate.waiting, 1);
        QVERIFY(!f.transcriber.lastStop.stop_requested());
        f.vm.toggleRecording(); // Cancel
        QVERIFY(f.transcriber.lastStop.stop_requested());
        f.transcriber.gate.open();
        QTRY_VERIFY(f.vm.hasTranscript());
        QCOMPARE(f.vm.transcriptValue(), f.transcriber.transcript);
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QCOMPARE(f.vm.statusText(), "Transcription canceled");
        QVERIFY(f.store.meetings().isEmpty());
        QVERIFY(f.notifier.posts.isEmpty());
    }

    void callLinesAreNamedFromTheSpeakerTimeline()
    {
        CoordinatorFixture f;
        f.calls.trusted = true;
        f.calls.timeline->add(QStringLiteral("Dana Lee"), 9.5); // within 4 s of the call line at 6 s
        record(f);
        QVERIFY(f.calls.lastMonitor->begun);
        f.calls.report(QStringLiteral("Dana Lee"));
        QCOMPARE(f.vm.detectedSpeaker(), "Dana Lee");
        f.vm.toggleRecording();
        QCOMPARE(f.vm.detectedSpeaker(), std::nullopt);
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        const Transcript &transcript = f.vm.transcriptValue();
        QCOMPARE(transcript.segments[0].speakerName, std::nullopt);
        QCOMPARE(transcript.segments[1].speakerName, "Dana Lee");
    }

    void meetingTitles()
    {
        CoordinatorFixture f;
        f.now = QDateTime(QDate(2026, 3, 4), QTime(9, 30));
        recordAndStop(f);
        QVERIFY2(f.store.meetings()[0].title.startsWith("Meeting — "), qPrintable(f.store.meetings()[0].title));
        QVERIFY(f.store.meetings()[0].title.contains("9:30"));

        f.apps.launch({7, QStringLiteral("zoom"), QStringLiteral("zoom")});
        f.detector.start();
        QTRY_COMPARE(f.detector.context().platform, "Zoom");
        // Titled and dated by the recording's beginning, though its client quit before the stop.
        f.now = f.now.addSecs(3600);
        record(f);
        f.apps.quit(7);
        QTRY_VERIFY(!f.detector.context().platform);
        f.now = f.now.addSecs(1800);
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        QVERIFY2(f.store.meetings()[0].title.startsWith("Zoom meeting — "), qPrintable(f.store.meetings()[0].title));
        QVERIFY2(f.store.meetings()[0].title.contains("10:30"), qPrintable(f.store.meetings()[0].title));
        QCOMPARE(f.store.meetings()[0].platform, "Zoom");
        QCOMPARE(f.store.meetings()[0].date, Timestamp::fromDateTime(f.now.addSecs(-1800)));
    }

    void naming()
    {
        CoordinatorFixture f;
        QCOMPARE(f.vm.naming({}).selfName, "You");
        f.defaults.setValue(AuthUser::cacheKey, AuthUser{"1", "dana@example.com", "  Dana Lee\t"}.toJson());
        const SpeakerNaming one = f.vm.naming({"DANA", "", "Sam"});
        QCOMPARE(one.selfName, "Dana");
        QCOMPARE(one.callName, "Sam");
        QCOMPARE(f.vm.naming({"Dana ", "Sam"}).callName, std::nullopt); // no trimming: "Dana " counts
        QCOMPARE(f.vm.naming({"Sam", "Kim"}).callName, std::nullopt);
        f.defaults.setValue(AuthUser::cacheKey, QByteArray("not json"));
        QCOMPARE(f.vm.naming({}).selfName, "You");
    }

    // --- tasks, summaries and pushes

    void extractionReplacesTheQueueAndLoadsSecrets()
    {
        CoordinatorFixture f;
        f.keychain.items.insert("summarizerApiKey", "sk-test");
        f.vm.configure(f.config);
        recordAndStop(f);
        f.vm.addTask(f.vm.transcriptValue().segments[0]);
        QVERIFY(!f.vm.lastExtractCount());
        f.model->gate.closed = true;
        auto extraction = f.vm.extractTasks();
        QVERIFY(f.vm.isExtracting());
        QCOMPARE(f.vm.phase(), Phase::Working);
        QCOMPARE(f.vm.statusText(), "Extracting tasks…");
        QCOMPARE(f.config.summarizerApiKey(), "sk-test");
        f.model->gate.open();
        QCoro::waitFor(std::move(extraction));
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QVERIFY(!f.vm.isExtracting());
        QCOMPARE(f.vm.lastExtractCount(), 2);
        QCOMPARE(f.vm.statusText(), "2 tasks extracted");
        QCOMPARE(f.vm.taskList().size(), 2); // the task added by hand is gone
        QCOMPARE(f.vm.taskList()[0].title, "Ship the release");
    }

    void extractionForAStoredMeeting()
    {
        CoordinatorFixture f;
        f.vm.configure(f.config);
        Meeting meeting;
        meeting.transcript = QStringLiteral("[00:01] You: We should ship the release");
        f.store.add(meeting);
        const QList<ExtractedTask> tasks = QCoro::waitFor(f.vm.extractTasks(meeting));
        QCOMPARE(tasks.size(), 2);
        QCOMPARE(f.store.meetings()[0].tasks, tasks);
        QCOMPARE(f.vm.phase(), Phase::Idle);
        QCOMPARE(f.vm.statusText(), "Ready");
        QVERIFY(f.vm.taskList().isEmpty());

        Meeting gone;
        gone.transcript = meeting.transcript;
        QCOMPARE(QCoro::waitFor(f.vm.extractTasks(gone)).size(), 2);
        QCOMPARE(f.store.meetings().size(), 1);
    }

    void summaryGoesIntoTheLatestMeeting()
    {
        CoordinatorFixture f;
        f.vm.configure(f.config);
        recordAndStop(f);
        QCoro::waitFor(f.vm.summarize());
        QCOMPARE(f.vm.summary(), "## Summary\nShip it.");
        QCOMPARE(f.vm.statusText(), "Summary ready");
        QCOMPARE(f.store.meetings()[0].summary, "## Summary\nShip it.");

        // A failed summary says so, clears the live one and keeps the stored one.
        f.model->summary.clear();
        QCoro::waitFor(f.vm.summarize());
        QCOMPARE(f.vm.statusText(), "Couldn't summarize");
        QCOMPARE(f.vm.summary(), "");
        QCOMPARE(f.store.meetings()[0].summary, "## Summary\nShip it.");

    }
};

QTEST_GUILESS_MAIN(TestAppViewModel)
#include "tst_app_view_model.moc"
