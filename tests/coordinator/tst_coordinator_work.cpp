/*
 * Drives the app's coordinator view model through fakes and loopback servers to check the work
 * that runs beside recording. It covers queuing tasks from transcript lines, pushing them to
 * trackers with targets and assignees, and how overlapping pushes, extractions and recordings
 * leave the phase and status line. It also covers the on-device assistant's chat and how its
 * prompt is cut to the model's context, then configuration and update offers. Each test builds a
 * fresh CoordinatorFixture, or a QueueFixture with one task already queued. Its gates hold a fake
 * model, tracker or transcriber mid-call, so the test can act while that work waits, then open the
 * gate and await the coroutine with QCoro::waitFor. The QTRY_ checks poll the event loop for steps
 * that finish later.
 */
#include "CoordinatorFakes.h"

#include "MeetingDate.h"
#include "FakeHttpServer.h"
#include "TrackerHarness.h"

#include <QSignalSpy>
#include <QtTest>

using Phase = AppViewModel::Phase;

namespace {

// Builds a task with the given title and a fixed description, for placing straight into a stored
// meeting's task list where no transcript line is involved.
ExtractedTask task(const QString &title)
{
    ExtractedTask made;
    made.title = title;
    made.description = QStringLiteral("Details");
    return made;
}

// A configured coordinator with one queued task.
struct QueueFixture : CoordinatorFixture {
    // Configures the coordinator before queueing, then adds a line spoken by the other side at 65
    // seconds, so every test that uses this fixture starts with exactly one task.
    QueueFixture()
    {
        vm.configure(config);
        vm.addTask(TranscriptSegment{65, Speaker::others, QStringLiteral("Ship the release by Friday"), std::nullopt});
        // New tasks go to the front of the list, so first() is the one just added.
        queued = vm.taskList().first();
    }
    // A value copy taken at construction: edits made later through setTaskField do not reach it,
    // so tests that need those edits reread taskList().
    ExtractedTask queued;

    // A first meeting gives the transcript to extract from; the model and the tracker then hold
    // an extraction or a push until their gates open.
    void recordAndHoldWork()
    {
        // The gates are closed only after the stop settles in Ready, so the first meeting's
        // transcription and save run through. Work started next then blocks until a test opens
        // model->gate or tickets->gate.
        vm.toggleRecording();
        QTRY_COMPARE(vm.phase(), AppViewModel::Phase::Recording);
        vm.toggleRecording();
        QTRY_COMPARE(vm.phase(), AppViewModel::Phase::Ready);
        model->gate.closed = true;
        tickets->gate.closed = true;
    }
};

// The tokens of messages to the fake model, and what a model of 4,096 positions takes
// for its prompt.
qsizetype tokensOf(const QList<QMap<QString, QString>> &messages)
{
    // Adds up the fake model's own count for each message, so the checks against the limit use the
    // same measure the fake applies.
    qsizetype total = 0;
    for (const auto &message : messages)
        total += FakeOnDeviceModel::tokensOf(message);
    return total;
}
constexpr qsizetype denseContext = 4096;
// Room left for the prompt: the context less the template's tokens and the tokens held back for a
// full reply. The assistant tests check everything sent against this figure.
constexpr qsizetype denseLimit = denseContext - FakeOnDeviceModel::kTemplateTokens - FakeOnDeviceModel::kReplyTokens;

} // namespace

class TestCoordinatorWork : public QObject {
    Q_OBJECT

private slots:
    // Test mode sends QStandardPaths to test locations, so what the coordinator saves stays apart
    // from the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A 90-character line becomes a task titled with its first 80 characters, the description
    // quotes the line whole, and 65 seconds shows as 01:05. setTaskField accepts a known priority,
    // returns false for a value outside the list and keeps the earlier one, and takes an assignee
    // name as written.
    void addTaskFromALine()
    {
        CoordinatorFixture f;
        const QString text = QString(90, u'w');
        f.vm.addTask(TranscriptSegment{65, Speaker::others, text, QStringLiteral("Dana")});
        const ExtractedTask added = f.vm.taskList().first();
        QCOMPARE(added.title, QString(80, u'w'));
        QCOMPARE(added.description, "From the meeting: \"" + text + "\"");
        QCOMPARE(added.sourceTimecode, "01:05");
        QCOMPARE(added.sourceSpeaker, "Call"); // whatever name the line shows
        QCOMPARE(f.vm.statusText(), "Added task from 01:05");

        QVERIFY(f.vm.setTaskField(uuidText(added.id), "priority", "high"));
        QVERIFY(!f.vm.setTaskField(uuidText(added.id), "priority", "urgent"));
        QVERIFY(f.vm.setTaskField(uuidText(added.id), "assigneeName", "dana"));
        QCOMPARE(f.vm.taskList().first().priority, Priority::high);
        QCOMPARE(f.vm.taskList().first().assigneeName, "dana");
        // Deleting by the text form of the id removes the only task, leaving the list empty.
        f.vm.deleteTaskById(uuidText(added.id));
        QVERIFY(f.vm.taskList().isEmpty());
    }

    // Each row holds the error each push path gives when its tracker has no target. Trackers
    // picked on Home get their own queue and Home wording, trackers set under Integrations get the
    // Settings wording, and an empty text means the push goes on without a target.
    void missingTargets_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("queueMessage");
        QTest::addColumn<QString>("meetingMessage");
        QTest::newRow("linear") << "linear" << "Pick a team first." << "Pick a project for Linear on Home first.";
        QTest::newRow("jira") << "jira" << "Pick a project first." << "Pick a project for Jira on Home first.";
        QTest::newRow("github") << "github" << "Pick a repository first." << "Pick a project for GitHub on Home first.";
        // Builds the Settings message from a field label and a display name; for example "List ID"
        // and "Trello" give "Set the List ID for Trello in Settings → Integrations."
        const auto set = [](const char *field, const char *label) {
            return QStringLiteral("Set the %1 for %2 in Settings → Integrations.").arg(QLatin1String(field), QLatin1String(label));
        };
        const QList<std::tuple<const char *, const char *, const char *>> others{
            {"notion", "Database ID", "Notion"}, {"gitlab", "Project ID", "GitLab"}, {"asana", "Project ID", "Asana"},
            {"trello", "List ID", "Trello"}, {"clickup", "List ID", "ClickUp"}, {"monday", "Board ID", "monday"},
            {"azureDevops", "Target ID", "Azure DevOps"}, {"basecamp", "Target ID", "Basecamp"}};
        // For these trackers the queue and the stored-meeting path give the same text, so both
        // columns take one message.
        for (const auto &[system, field, label] : others)
            QTest::newRow(system) << system << set(field, label) << set(field, label);
        // An empty message marks trackers whose push is expected to go through with an empty
        // project id.
        QTest::newRow("shortcut") << "shortcut" << "" << "";
        QTest::newRow("todoist") << "todoist" << "" << "";
    }
    void missingTargets()
    {
        QFETCH(QString, system);
        QFETCH(QString, queueMessage);
        QFETCH(QString, meetingMessage);
        // Each path gets a fresh fixture, so a draft or error left by the queue push cannot carry
        // into the meeting push.
        for (const bool fromMeeting : {false, true}) {
            QueueFixture f;
            f.vm.setTicketSystem(fromRaw<TicketSystem>(system));
            if (fromMeeting)
                QCoro::waitFor(f.vm.pushMeetingTask(f.queued, QUuid::createUuid()));
            else
                QCoro::waitFor(f.vm.push(f.queued));
            // Picks the column for the path just taken. Empty means the push must succeed with one
            // draft; any text means it must fail with exactly that error and send nothing.
            const QString expected = fromMeeting ? meetingMessage : queueMessage;
            if (expected.isEmpty()) {
                QVERIFY(!f.vm.errorMessage());
                QCOMPARE(f.tickets->drafts.size(), 1);
                QCOMPARE(f.tickets->drafts[0].projectId, ""); // sent with an empty target
            } else {
                QCOMPARE(f.vm.errorMessage(), expected);
                QVERIFY(f.tickets->drafts.isEmpty());
            }
        }
    }

    // With no ticket system set, each path refuses with its own wording, and the tracker receives
    // no draft.
    void noTrackerChosen()
    {
        QueueFixture f;
        QCoro::waitFor(f.vm.push(f.queued));
        QCOMPARE(f.vm.errorMessage(), "Pick a tracker for the queue first.");
        QCoro::waitFor(f.vm.pushMeetingTask(f.queued, QUuid::createUuid()));
        QCOMPARE(f.vm.errorMessage(), "Pick a tracker on Home first.");
        QVERIFY(f.tickets->drafts.isEmpty());
    }

    // The expected column holds a null QVariant where the draft must carry no assignee at all, as
    // distinct from an empty id.
    void draftAndAssignee_data()
    {
        QTest::addColumn<QString>("assigneeName");
        QTest::addColumn<QString>("defaultAssignee");
        QTest::addColumn<QVariant>("expected"); // null for none
        // Upper-case DANA still matches "Dana Ward", so names are compared without case and by
        // part. "kim" matches "Kimberly Stone" ahead of the default u9, while "Lee" matches nobody
        // and falls back to the default, as an empty name does.
        QTest::newRow("part of a name, other case") << "DANA" << "" << QVariant("u1");
        QTest::newRow("second match") << "kim" << "u9" << QVariant("u2");
        QTest::newRow("nobody matches: default") << "Lee" << "u9" << QVariant("u9");
        QTest::newRow("no name: default") << "" << "u9" << QVariant("u9");
        QTest::newRow("no name, no default") << "" << "" << QVariant();
    }
    void draftAndAssignee()
    {
        QFETCH(QString, assigneeName);
        QFETCH(QString, defaultAssignee);
        QFETCH(QVariant, expected);
        QueueFixture f;
        // The Settings target for this tracker becomes the draft's projectId, since no project is
        // picked on Home here.
        f.config.setTrackerTargets({{"linear", "team-settings"}});
        f.vm.setTicketSystem(TicketSystem::linear);
        f.tickets->assignees[TicketSystem::linear] = {{"u1", "Dana Ward"}, {"u2", "Kimberly Stone"}};
        // Assignees are loaded before the push, so the name set on the task can be matched against
        // them.
        QCoro::waitFor(f.vm.loadAssignees());
        f.vm.setDefaultAssigneeId(defaultAssignee);
        f.vm.setTaskField(uuidText(f.queued.id), "assigneeName", assigneeName);
        // Rereads the task, because queued still holds the copy made before the assignee name was
        // set.
        QCoro::waitFor(f.vm.push(f.vm.taskList().first()));
        const TicketDraft draft = f.tickets->drafts.first();
        QCOMPARE(draft.system, TicketSystem::linear);
        QCOMPARE(draft.title, "Ship the release by Friday");
        // After a blank line, the description gains a source line with the timecode and the
        // speaker name the line shows.
        QCOMPARE(draft.description, "From the meeting: \"Ship the release by Friday\"\n\n— Source: 01:05, spoken by Call");
        QCOMPARE(draft.projectId, "team-settings");
        // Turns the null QVariant into nullopt, so a missing assignee is checked as absent rather
        // than as an empty string.
        QCOMPARE(draft.assigneeId, expected.isNull() ? std::nullopt : std::optional(expected.toString()));
    }

    // Both a Settings target and a project picked on Home are set, and the draft must carry the
    // Home pick.
    void pickedProjectOverridesTheSettings()
    {
        QueueFixture f;
        f.config.setTrackerTargets({{"jira", "SET"}});
        f.vm.setTicketSystem(TicketSystem::jira);
        f.vm.setProjectId("HOME");
        QCoro::waitFor(f.vm.push(f.queued));
        QCOMPARE(f.tickets->drafts.first().projectId, "HOME");
    }

    void pushOutcomes()
    {
        QueueFixture f;
        f.vm.setTicketSystem(TicketSystem::todoist);
        // Forty accented characters: the status line shows only the first 30 of the title,
        // followed by an ellipsis.
        f.queued.title = QString(40, u'é');
        f.tickets->gate.closed = true;
        // The push coroutine runs up to the closed gate and returns, so the phase and the row's
        // pushing flag can be read while it waits.
        auto push = f.vm.push(f.queued);
        QCOMPARE(f.vm.phase(), Phase::Working);
        QCOMPARE(f.vm.statusText(), "Pushing “" + QString(30, u'é') + "”…");
        // The row index is taken once and read again after the push, to check that this same row
        // loses its pushing flag.
        const QModelIndex row = f.vm.taskModel()->index(0);
        QVERIFY(row.data(TaskListModel::IsPushingRole).toBool());
        f.tickets->gate.open();
        QCoro::waitFor(std::move(push));
        QCOMPARE(f.vm.phase(), Phase::Ready);
        // The fake tracker answers ENG-7 and its URL, and both are written back onto the queued
        // task.
        QCOMPARE(f.vm.statusText(), "Created ENG-7");
        QVERIFY(f.vm.taskList().first().pushed);
        QCOMPARE(f.vm.taskList().first().pushedURL, "https://tracker.test/ENG-7");
        QVERIFY(!row.data(TaskListModel::IsPushingRole).toBool());

        f.vm.addTask(TranscriptSegment{1, Speaker::you, QStringLiteral("Another"), std::nullopt});
        // A set error makes the fake fail the next push. The coordinator prefixes it with "Push
        // failed:", returns the status line to Ready and leaves the task unpushed.
        f.tickets->error = QStringLiteral("HTTP 500: down");
        QCoro::waitFor(f.vm.push(f.vm.taskList().first()));
        QCOMPARE(f.vm.errorMessage(), "Push failed: HTTP 500: down");
        QCOMPARE(f.vm.statusText(), "Ready");
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QVERIFY(!f.vm.taskList().first().pushed);
    }

    // Deletes the task while its push waits at the gate. The push still finishes and reports the
    // ticket, but the task is not put back into the list.
    void pushOfATaskDeletedMeanwhile()
    {
        QueueFixture f;
        f.vm.setTicketSystem(TicketSystem::todoist);
        f.tickets->gate.closed = true;
        auto push = f.vm.push(f.queued);
        f.vm.deleteTask(f.queued.id);
        f.tickets->gate.open();
        QCoro::waitFor(std::move(push));
        QVERIFY(f.vm.taskList().isEmpty());
        QCOMPARE(f.vm.statusText(), "Created ENG-7");

        // A task that left the queue before the push began is not sent.
        QCoro::waitFor(f.vm.push(f.queued));
        // Still one draft: the later push of the deleted copy is refused before it reaches the
        // tracker.
        QCOMPARE(f.tickets->drafts.size(), 1);
    }

    // Pushes the second of two tasks in a stored meeting. Only that task is marked pushed in the
    // store, with the tracker's URL.
    void storedMeetingPush()
    {
        QueueFixture f;
        f.vm.setTicketSystem(TicketSystem::todoist);
        Meeting meeting;
        ExtractedTask first = task("One"), second = task("Two");
        meeting.tasks = QList<ExtractedTask>{first, second};
        f.store.add(meeting);
        // Counts meetingTaskPushingChanged. One emission when the push starts and one when it ends
        // give the 2 checked below.
        QSignalSpy pushing(&f.vm, &AppViewModel::meetingTaskPushingChanged);
        f.tickets->gate.closed = true;
        auto push = f.vm.pushMeetingTask(second, meeting.id);
        QVERIFY(f.vm.isPushingMeetingTask(second.id));
        f.tickets->gate.open();
        QCoro::waitFor(std::move(push));
        QVERIFY(!f.vm.isPushingMeetingTask(second.id));
        QCOMPARE(pushing.count(), 2);
        // Read back from the store, so the pushed mark must have been written into the stored
        // meeting, not just kept on the coordinator.
        const QList<ExtractedTask> stored = *f.store.meetings().first().tasks;
        QVERIFY(!stored[0].pushed);
        QVERIFY(stored[1].pushed);
        QCOMPARE(stored[1].pushedURL, "https://tracker.test/ENG-7");
        QCOMPARE(f.vm.phase(), Phase::Ready);
    }

    // A push started while recording leaves the phase at Recording, and stopping the recording is
    // not held up by it.
    void pushesAndExtractionBesideARecordingKeepItsPhase()
    {
        QueueFixture f;
        f.vm.setTicketSystem(TicketSystem::todoist);
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        f.tickets->gate.closed = true;
        auto push = f.vm.pushMeetingTask(f.queued, QUuid::createUuid());
        QCOMPARE(f.vm.phase(), Phase::Recording);
        f.vm.toggleRecording(); // Stop still works while the push waits
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        // The wake lock is released at the stop even though the push is still waiting.
        QVERIFY(!f.wakeLock.held);
        f.tickets->gate.open();
        QCoro::waitFor(std::move(push));
        QCOMPARE(f.vm.phase(), Phase::Ready);

        // From ready, overlapping pushes hold "working" until the last one ends.
        f.tickets->gate.closed = true;
        // Two pushes overlap from Ready. The phase goes to Working and returns to Ready only when
        // both coroutines have ended.
        auto one = f.vm.push(f.queued);
        auto two = f.vm.pushMeetingTask(f.queued, QUuid::createUuid());
        QCOMPARE(f.vm.phase(), Phase::Working);
        f.tickets->gate.open();
        QCoro::waitFor(std::move(one));
        QCoro::waitFor(std::move(two));
        QCOMPARE(f.vm.phase(), Phase::Ready);

        // A live extraction during a recording leaves it recording.
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCoro::waitFor(f.vm.extractTasks()); // the live transcript is empty while recording: nothing
        QCOMPARE(f.vm.phase(), Phase::Recording);
    }

    // With automatic recording on, a meeting that begins while a push waits on a slow tracker,
    // or while tasks are extracted, is recorded from its start: the recorder runs beside that
    // work, whose end leaves the recording and its status line be.
    void aMeetingThatBeginsDuringOtherWorkIsRecorded()
    {
        // The real TicketService is built over the loopback harness, so the push leaves as an HTTP
        // request whose answer the test can delay.
        TrackerHarness trackers;
        CoordinatorFixture f;
        f.makeTicketClient = [&](AppConfig &config) {
            return std::make_unique<TicketService>(f.network, config, f.keychain, trackers.onThisHarness({}));
        };
        // Stores the tracker token under the key the service reads from the fake keychain.
        f.keychain.items.insert(QStringLiteral("tok_todoist"), QStringLiteral("todo-token"));
        // With this app running, taking the microphone below starts a recording, because automatic
        // recording is on.
        f.apps.launch({7, QStringLiteral("zoom"), QStringLiteral("zoom")});
        f.vm.configure(f.config);
        f.vm.addTask(TranscriptSegment{65, Speaker::others, QStringLiteral("Ship the release by Friday"), std::nullopt});
        f.vm.setTicketSystem(TicketSystem::todoist);

        // The harness holds its 200 answer for 2.5 seconds, which leaves time for the recording to
        // start while the push is in flight.
        trackers.replyAfter(std::chrono::milliseconds(2500), 200, R"({"id":"77","url":"https:\/\/todoist.test/77"})");
        auto pushing = f.vm.push(f.vm.taskList().first());
        QCOMPARE(f.vm.phase(), Phase::Working);
        f.microphone.setInUse(true); // a call takes the microphone
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        // starts counts the recorder's starts across the whole test: 1 here, 2 after the second
        // meeting.
        QCOMPARE(f.recorder.starts, 1);
        QCoro::waitFor(std::move(pushing));
        QCOMPARE(trackers.sent.size(), 1);
        QVERIFY(f.vm.taskList().first().pushed);
        QCOMPARE(f.vm.phase(), Phase::Recording);
        // The push ending changes neither the recording's phase nor its status line.
        QCOMPARE(f.vm.statusText(), "Recording…");
        f.microphone.setInUse(false);
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        // Releasing the microphone ends the meeting, which is saved as the first stored meeting.
        QCOMPARE(f.store.meetings().size(), 1);

        // The same while the meeting's tasks are extracted on the device.
        f.model->gate.closed = true;
        // The closed model gate holds the extraction in Working while the second meeting begins
        // over it.
        auto extracting = f.vm.extractTasks();
        QCOMPARE(f.vm.phase(), Phase::Working);
        f.microphone.setInUse(true);
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.recorder.starts, 2);
        f.model->gate.open();
        QCoro::waitFor(std::move(extracting));
        QVERIFY(!f.vm.isExtracting());
        QCOMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.vm.statusText(), "Recording…");
        f.microphone.setInUse(false);
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        QCOMPARE(f.store.meetings().size(), 2);
    }

    // With automatic recording on, a meeting that begins while the last one's recording is
    // transcribed is recorded as soon as that transcription ends, however it ends, when the
    // meeting is still on; one that ended meanwhile is not, nor the meeting the user stopped.
    void aMeetingThatBeginsDuringATranscriptionIsRecordedAfterIt_data()
    {
        QTest::addColumn<QString>("end"); // how the transcription ends: done, failed, canceled
        QTest::addColumn<bool>("byHand"); // the user stopped the last meeting, which goes on
        QTest::addColumn<bool>("stillOn"); // the new meeting is still on when it ends
        QTest::newRow("transcribed") << "done" << false << true;
        QTest::newRow("failed") << "failed" << false << true;
        QTest::newRow("canceled") << "canceled" << false << true;
        QTest::newRow("ended meanwhile") << "done" << false << false;
        QTest::newRow("stopped by hand") << "done" << true << true;
    }
    // A first meeting records. With the transcriber gated, it then ends either by the user's Stop
    // or by the microphone being released and taken again.
    void aMeetingThatBeginsDuringATranscriptionIsRecordedAfterIt()
    {
        QFETCH(QString, end);
        QFETCH(bool, byHand);
        QFETCH(bool, stillOn);
        CoordinatorFixture f;
        f.apps.launch({7, QStringLiteral("zoom"), QStringLiteral("zoom")});
        f.vm.configure(f.config);
        f.microphone.setInUse(true);
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        // The transcription is held in progress while the new meeting begins and the row decides
        // how it ends.
        f.transcriber.gate.closed = true;
        if (byHand) {
            f.vm.toggleRecording();
        } else {
            f.microphone.setInUse(false); // the meeting ends, and a new one begins
            QTRY_COMPARE(f.vm.phase(), Phase::Transcribing);
            f.microphone.setInUse(true);
        }
        // waiting reaches 1 once the transcription is blocked at the gate; only then does the
        // pause below check that no second recording began.
        QTRY_COMPARE(f.transcriber.gate.waiting, 1);
        QTest::qWait(100); // well past the hold
        // Still Transcribing after 100 ms, so no recording starts while the last one is being
        // transcribed.
        QCOMPARE(f.vm.phase(), Phase::Transcribing);
        if (!stillOn) {
            f.microphone.setInUse(false);
            QTest::qWait(100); // well past the grace
        }

        // A set error fails the transcription once it passes the gate, and a Stop while
        // Transcribing cancels it.
        if (end == "failed")
            f.transcriber.error = QStringLiteral("It broke.");
        if (end == "canceled")
            f.vm.toggleRecording();
        f.transcriber.gate.open();
        QTRY_COMPARE(f.transcriber.gate.waiting, 0);
        // Only a finished transcription saves a meeting. Failed and canceled ones save none, so
        // the expected count is 1 or 0.
        const qsizetype saved = end == "done" ? 1 : 0;
        QTRY_COMPARE(f.store.meetings().size(), saved);
        // When the user stopped by hand, or the microphone was released before the transcription
        // ended, there is no second start, no recording phase and no wake lock.
        if (byHand || !stillOn) {
            QTest::qWait(100);
            QCOMPARE(f.recorder.starts, 1);
            QVERIFY(f.vm.phase() != Phase::Recording);
            QVERIFY(!f.wakeLock.held);
            return;
        }
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.recorder.starts, 2);
        QCOMPARE(f.vm.statusText(), "Recording…");
        QVERIFY(f.wakeLock.held);
        // The new recording starts with no transcript, so the last meeting's text is not carried
        // into it.
        QVERIFY(!f.vm.hasTranscript());
        // The latest notification posted is the one for a recording's start.
        QCOMPARE(f.notifier.posts.last().id, "rec-start");

        // The new meeting is its own: saved apart when it ends, its summary kept with it.
        f.transcriber.error.reset();
        f.microphone.setInUse(false);
        // Ending the new meeting saves it as one more stored meeting than before.
        QTRY_COMPARE(f.store.meetings().size(), saved + 1);
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QVERIFY(!f.wakeLock.held);
        // Summarizing now applies to the newest meeting, which is first in the store. A meeting
        // saved earlier keeps an empty summary.
        QCoro::waitFor(f.vm.summarize());
        QCOMPARE(f.store.meetings().first().summary, f.model->summary);
        if (saved)
            QCOMPARE(f.store.meetings().last().summary, "");
    }

    // A recording that begins during a long extraction or push and ends before it gives the
    // phase back to that work, which ends in "ready" as it would have without the recording,
    // however the transcription ends. The recording's result line waits for the work's end
    // and is shown then: it may be the only word of what was recorded.
    void workOutlastingARecordingShowsAgain_data()
    {
        QTest::addColumn<bool>("extraction"); // else a push
        QTest::addColumn<QString>("end");     // how the transcription ends: done, silent, mic only, failed, canceled
        QTest::addColumn<QString>("shown");   // the status line once the work has ended
        QTest::newRow("extraction, transcribed") << true << "done" << "Transcribed";
        QTest::newRow("extraction, failed") << true << "failed" << "2 tasks extracted"; // the alert told the failure
        QTest::newRow("push, nothing recognized")
            << false << "silent" << "No call audio captured (90s, silent) — is the meeting audio playing through your computer?";
        QTest::newRow("push, only the mic") << false << "mic only" << "Transcribed — only your mic (no call audio was captured)";
        QTest::newRow("push, canceled") << false << "canceled" << "Transcription canceled";
    }
    // Each row starts an extraction or a push held at its gate, lets a meeting record and end over
    // it, and checks that the work's own phase and status line come back while it still waits.
    void workOutlastingARecordingShowsAgain()
    {
        QFETCH(bool, extraction);
        QFETCH(QString, end);
        QueueFixture f;
        f.vm.setTicketSystem(TicketSystem::todoist);
        f.apps.launch({7, QStringLiteral("zoom"), QStringLiteral("zoom")});
        f.recordAndHoldWork();
        // Both kinds of work are held because recordAndHoldWork closed the model and tracker
        // gates, so this coroutine waits until those gates are opened further down.
        QCoro::Task<> work = extraction ? f.vm.extractTasks() : f.vm.push(f.queued);
        const QString working = extraction ? "Extracting tasks…" : "Pushing “Ship the release by Friday”…";
        QCOMPARE(f.vm.phase(), Phase::Working);
        QCOMPARE(f.vm.statusText(), working);
        f.microphone.setInUse(true);
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        if (end == "failed")
            f.transcriber.error = QStringLiteral("It broke.");
        // An empty transcript stands for a recording in which nothing was recognized.
        if (end == "silent")
            f.transcriber.transcript = {};
        // A zero system peak means no call audio reached the recorder. With a transcript kept, the
        // result reports that only the microphone was heard.
        if (end == "silent" || end == "mic only")
            f.recorder.result.systemPeak = 0;
        // Only the canceled row holds the transcriber, so its Stop lands while the transcription
        // is still in progress.
        f.transcriber.gate.closed = end == "canceled";
        f.microphone.setInUse(false);
        // Other rows finish transcribing at once and hand the phase back to Working. The canceled
        // row waits in Transcribing until the Stop.
        QTRY_COMPARE(f.vm.phase(), end == "canceled" ? Phase::Transcribing : Phase::Working);
        if (end == "canceled")
            f.vm.toggleRecording();
        QCOMPARE(f.vm.phase(), Phase::Working);
        // The work's own status text is shown again while it waits, and the recording's result
        // line is held back.
        QCOMPARE(f.vm.statusText(), working);
        QVERIFY(!f.wakeLock.held);
        // A failed transcription raises its alert at once, before the work ends.
        if (end == "failed")
            QCOMPARE(f.vm.errorMessage(), "It broke.");

        f.model->gate.open();
        f.tickets->gate.open();
        f.transcriber.gate.open();
        // Awaiting the work ends it in Ready. Only then does the held result line become the
        // status, as the shown column gives.
        QCoro::waitFor(std::move(work));
        QCOMPARE(f.vm.phase(), Phase::Ready);
        QTEST(f.vm.statusText(), "shown");
    }

    // With automatic recording off, the user starts a recording during a push or an extraction
    // as a detected meeting would start: beside that work, whose end leaves it be; Stop ends it.
    void aRecordingStartedByHandDuringOtherWork_data()
    {
        QTest::addColumn<bool>("extraction"); // else a push
        QTest::newRow("extraction") << true;
        QTest::newRow("push") << false;
    }
    // With automatic recording off, the recording is started by hand over the held work, outlives
    // that work and ends only at Stop.
    void aRecordingStartedByHandDuringOtherWork()
    {
        QFETCH(bool, extraction);
        QueueFixture f;
        f.vm.setAutoMode(false);
        f.vm.setTicketSystem(TicketSystem::todoist);
        f.recordAndHoldWork();
        QCoro::Task<> work = extraction ? f.vm.extractTasks() : f.vm.push(f.queued);
        QCOMPARE(f.vm.phase(), Phase::Working);
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        // The count of 2 includes the meeting recorded by recordAndHoldWork.
        QCOMPARE(f.recorder.starts, 2);
        QCOMPARE(f.vm.statusText(), "Recording…");
        f.model->gate.open();
        f.tickets->gate.open();
        QCoro::waitFor(std::move(work));
        QCOMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.vm.statusText(), "Recording…");
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        QCOMPARE(f.recorder.stops, 2);
        QCOMPARE(f.store.meetings().size(), 2);
        // Once the later meeting is saved, the stop's transcription result is the status line.
        QCOMPARE(f.vm.statusText(), "Transcribed");
    }

    // A project chosen on Home, then a push, for each tracker whose picker lists projects, over
    // the real tracker service and loopback trackers. The assignee look-up with the chosen
    // project runs between the two (awaited from a conditional, it freed its argument twice).
    void chosenProjectAndPush_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QByteArray>("projects");
        QTest::addColumn<QByteArray>("everyone");         // assignees without a project; empty: not asked
        QTest::addColumn<QByteArray>("projectAssignees"); // assignees of the chosen project
        QTest::addColumn<QByteArray>("assigneesTarget");
        QTest::addColumn<QByteArray>("created");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("assigneeId");
        const QByteArray linearUsers = R"({"data":{"users":{"nodes":[{"id":"u1","name":"Ada Park"}]}}})";
        QTest::newRow("linear") << "linear"
                                << QByteArray(R"({"data":{"teams":{"nodes":[{"id":"t1","name":"Core"}]}}})")
                                << linearUsers << linearUsers << QByteArray("/graphql")
                                << QByteArray(R"({"data":{"issueCreate":{"issue":{"identifier":"ENG-12","url":"https:\/\/linear.test/ENG-12"}}}})")
                                << "ENG-12" << QByteArray("u1");
        QTest::newRow("jira") << "jira" << QByteArray(R"({"values":[{"key":"ENG","name":"Engineering"}]})")
                              << QByteArray(R"([{"accountId":"b1","displayName":"Bo","accountType":"atlassian"}])")
                              << QByteArray(R"([{"accountId":"a1","displayName":"Ada Park","accountType":"atlassian"}])")
                              << QByteArray("/rest/api/3/user/assignable/search?project=ENG")
                              << QByteArray(R"({"id":"100","key":"ENG-7"})") << "ENG-7" << QByteArray("a1");
        QTest::newRow("github") << "github" << QByteArray(R"([{"full_name":"octo/app"}])") << QByteArray()
                                << QByteArray(R"([{"login":"ada"}])")
                                << QByteArray("/repos/octo/app/assignees?per_page=100")
                                << QByteArray(R"({"number":42,"html_url":"https:\/\/github.test/octo/app/issues/42"})")
                                << "#42" << QByteArray("ada");
    }
    // Answers are queued on the harness in the order the requests go out: the project list, then
    // everyone unless that column is empty, then the project's assignees, then the create reply.
    void chosenProjectAndPush()
    {
        QFETCH(QString, system);
        QFETCH(QByteArray, projects);
        QFETCH(QByteArray, everyone);
        QFETCH(QByteArray, projectAssignees);
        QFETCH(QByteArray, assigneesTarget);
        QFETCH(QByteArray, created);
        QFETCH(QString, key);
        QFETCH(QByteArray, assigneeId);
        TrackerHarness trackers;
        CoordinatorFixture f;
        f.makeTicketClient = [&](AppConfig &config) {
            return std::make_unique<TicketService>(f.network, config, f.keychain, trackers.onThisHarness({}));
        };
        f.config.setLinearApiKey(QStringLiteral("lin_key"));
        f.config.setJiraDomain(trackers.jiraDomain());
        f.config.setJiraEmail(QStringLiteral("me@example.com"));
        f.config.setJiraApiToken(QStringLiteral("jira-tok"));
        f.config.setGithubToken(QStringLiteral("ghp_x"));
        f.vm.configure(f.config);
        f.vm.addTask(TranscriptSegment{65, Speaker::others, QStringLiteral("Ada fixes the login"), std::nullopt});
        QVERIFY(f.vm.setTaskField(uuidText(f.vm.taskList().first().id), "assigneeName", "ada"));

        f.vm.setTicketSystem(fromRaw<TicketSystem>(system));
        trackers.reply(200, projects);
        // A row with an empty everyone column expects no assignee request before a project is
        // picked, so no answer is queued for one.
        if (!everyone.isEmpty())
            trackers.reply(200, everyone);
        // onSystemChange loads the projects and, where one is queued, the project-less assignees.
        // Exactly one project must come back.
        QCoro::waitFor(f.vm.onSystemChange());
        QCOMPARE(f.vm.projects().size(), 1);

        // As the project picker on Home does.
        const QString project = f.vm.projects().first().id;
        f.vm.setProjectId(project);
        trackers.reply(200, projectAssignees);
        QCoro::waitFor(f.vm.loadAssignees());
        // The assignee request must go to the chosen project's path, as the assigneesTarget column
        // gives it.
        QCOMPARE(trackers.sent.last().target, assigneesTarget);
        QCOMPARE(f.vm.assignees().size(), 1);

        trackers.reply(201, created);
        QCoro::waitFor(f.vm.push(f.vm.taskList().first()));
        QCOMPARE(f.vm.errorMessage(), std::nullopt);
        QCOMPARE(f.vm.statusText(), "Created " + key);
        QVERIFY(f.vm.taskList().first().pushed);
        const FakeHttpServer::Request &sent = trackers.sent.last();
        // Depending on the tracker, the project id travels in the path or in the body, so both are
        // searched. On failure the body is printed.
        QVERIFY2((sent.target + sent.body).contains(project.toUtf8()), sent.body.constData());
        // The assignee matched from the task's name "ada" must appear quoted in the request body.
        QVERIFY2(sent.body.contains('"' + assigneeId + '"'), sent.body.constData());
    }

    // Two presses of one task's push during a recording, on a slow tracker: one ticket, and the
    // recording keeps its status line. The pushed mark shows on the task, a failure in the alert.
    void doublePushDuringARecording()
    {
        QueueFixture f;
        // A second task is added only to push it later against a failing tracker.
        f.vm.addTask(TranscriptSegment{1, Speaker::you, QStringLiteral("Another"), std::nullopt});
        const ExtractedTask another = f.vm.taskList().first();
        f.vm.setTicketSystem(TicketSystem::todoist);
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.vm.statusText(), "Recording…");
        f.tickets->gate.closed = true;
        f.vm.beginPush(uuidText(f.queued.id));
        // A second press for the same task while its push waits starts no other push; the draft
        // count below stays at 1.
        f.vm.beginPush(uuidText(f.queued.id));
        QVERIFY(f.vm.taskModel()->isPushing(f.queued.id));
        QCOMPARE(f.vm.statusText(), "Recording…");
        f.tickets->gate.open();
        QTRY_VERIFY(f.vm.taskModel()->task(f.queued.id)->pushed);
        QCOMPARE(f.tickets->drafts.size(), 1);
        QCOMPARE(f.vm.statusText(), "Recording…");
        QCOMPARE(f.vm.phase(), Phase::Recording);

        f.tickets->error = QStringLiteral("HTTP 500: down");
        // A failed push during a recording goes only to the alert, and the status line keeps
        // "Recording…".
        QCoro::waitFor(f.vm.push(another));
        QCOMPARE(f.vm.errorMessage(), "Push failed: HTTP 500: down");
        QCOMPARE(f.vm.statusText(), "Recording…");

        // A stored meeting's task, twice at once: one ticket too.
        f.tickets->error.reset();
        f.tickets->gate.closed = true;
        const QUuid meeting = QUuid::createUuid();
        auto first = f.vm.pushMeetingTask(f.queued, meeting);
        // Two pushes of the same task under one meeting id, both started while the gate is closed.
        auto second = f.vm.pushMeetingTask(f.queued, meeting);
        f.tickets->gate.open();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        // drafts counts every draft the fake received in this test, not only those from the two
        // meeting pushes.
        QCOMPARE(f.tickets->drafts.size(), 3);
        QCOMPARE(f.vm.statusText(), "Recording…");
    }

    // Switching tracker clears the picked project and the default assignee at once. A project list
    // for a tracker no longer chosen is dropped when it arrives late.
    void trackerSwitch()
    {
        CoordinatorFixture f;
        f.vm.configure(f.config);
        f.vm.setTicketSystem(TicketSystem::linear);
        f.vm.setProjectId("old");
        f.vm.setDefaultAssigneeId("someone");
        f.tickets->projects[TicketSystem::linear] = {{"t1", "Team One"}};
        f.tickets->projects[TicketSystem::jira] = {{"J", "Jira Project"}};
        f.tickets->assignees[TicketSystem::jira] = {{"a", "Ann"}};
        // Holds both project loads, so the second switch happens before the first tracker's answer
        // arrives.
        f.tickets->projectGate.closed = true;
        auto linear = f.vm.onSystemChange();
        QCOMPARE(f.vm.projectId(), "");
        QCOMPARE(f.vm.defaultAssigneeId(), "");
        f.vm.setTicketSystem(TicketSystem::jira);
        auto jira = f.vm.onSystemChange();
        f.tickets->projectGate.open();
        QCoro::waitFor(std::move(linear));
        QCoro::waitFor(std::move(jira));
        // The late Linear answer is dropped; Jira's lists stand.
        QCOMPARE(f.vm.projects(), (QList<Option>{{"J", "Jira Project"}}));
        QCOMPARE(f.vm.assignees(), (QList<Option>{{"a", "Ann"}}));
        // Assignees are fetched once, for the tracker chosen last, and with no project because the
        // pick was cleared.
        QCOMPARE(f.tickets->assigneeRequests.size(), 1);
        QCOMPARE(f.tickets->assigneeRequests[0].second, std::nullopt);

        // A failing project load names the tracker in the error and leaves both lists empty.
        f.tickets->projectsError = QStringLiteral("HTTP 401: no");
        QCoro::waitFor(f.vm.onSystemChange());
        QCOMPARE(f.vm.errorMessage(), "Could not load Jira projects: HTTP 401: no");
        QVERIFY(f.vm.projects().isEmpty());
        QVERIFY(f.vm.assignees().isEmpty());
    }

    // --- the assistant

    void chatWithoutMeetings()
    {
        // A message of only white space adds nothing. A real one is trimmed, and with no meetings
        // the reply is a fixed text and the model is never called.
        CoordinatorFixture f;
        f.vm.configure(f.config);
        QCoro::waitFor(f.vm.sendChat(" \n\t "));
        QCOMPARE(f.vm.chatModel()->rowCount(), 0);
        QCoro::waitFor(f.vm.sendChat(" Hello? "));
        QCOMPARE(f.vm.chatModel()->messages().size(), 2);
        QCOMPARE(f.vm.chatModel()->messages()[0].text, "Hello?");
        QCOMPARE(f.vm.chatModel()->messages()[1].role, "assistant");
        QVERIFY(f.vm.chatModel()->messages()[1].text.startsWith("I don't see any meetings yet."));
        QVERIFY(f.model->chats.isEmpty());
    }

    // The fake model's reply is shown as given. A blank reply becomes a fixed fallback, and a
    // model error is shown inside the reply text.
    void chatAnswers()
    {
        CoordinatorFixture f;
        f.vm.configure(f.config);
        Meeting meeting;
        meeting.title = QStringLiteral("Planning");
        meeting.summary = QStringLiteral("We plan.");
        meeting.tags = QStringList{"Planning", "Client"};
        f.store.add(meeting);
        QCoro::waitFor(f.vm.sendChat("What did we plan?"));
        QCOMPARE(f.vm.chatModel()->messages().last().text, "The answer.");
        f.model->chatReply = QStringLiteral(" \n ");
        QCoro::waitFor(f.vm.sendChat("And?"));
        QCOMPARE(f.vm.chatModel()->messages().last().text, "I'm not sure how to answer that.");
        f.model->chatError = QStringLiteral("Model not loaded");
        QCoro::waitFor(f.vm.sendChat("Again?"));
        QCOMPARE(f.vm.chatModel()->messages().last().text, "I couldn't answer just now (Model not loaded).");
        QVERIFY(!f.vm.isChatting());

        // Every question sends the whole conversation after the system prompt.
        const QList<QMap<QString, QString>> sent = f.model->chats.last();
        // Six messages: the system prompt, then the three questions with the two answers between
        // them. The blank answer is sent as its fallback text.
        QCOMPARE(sent.size(), 6);
        QCOMPARE(sent[0]["role"], "system");
        // The system prompt lists each meeting's tags after its heading, then its summary on the
        // next line.
        QVERIFY(sent[0]["content"].contains(" [tags: Planning, Client]\nWe plan."));
        QCOMPARE(sent[4]["content"], "I'm not sure how to answer that.");
        QCOMPARE(sent[5]["content"], "Again?");
        // clearChat empties the shown conversation.
        f.vm.clearChat();
        QCOMPARE(f.vm.chatModel()->rowCount(), 0);
    }

    void promptBudget_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QList<int>>("textLengths"); // characters of text each saved meeting gets
        QTest::addColumn<bool>("omitted");
        // With the live transcript, 4,000 of its 5,000 characters fit and three summaries follow
        // at 1,200 each. Without it, six summaries of 1,200 and a seventh cut to 294 fit. In both
        // rows the rest are left out.
        QTest::newRow("live transcript of 5,000") << true << QList<int>{1200, 1200, 1200} << true;
        QTest::newRow("no live transcript") << false << QList<int>{1200, 1200, 1200, 1200, 1200, 1200, 294} << true;
    }
    void promptBudget()
    {
        QFETCH(bool, live);
        QFETCH(QList<int>, textLengths);
        QFETCH(bool, omitted);
        CoordinatorFixture f;
        if (live) {
            // "[00:00] You: " and 4,987 characters: 5,000 in all.
            f.transcriber.transcript = Transcript({{0, Speaker::you, QString(4987, u'x'), std::nullopt}});
            f.vm.toggleRecording();
            QTRY_COMPARE(f.vm.phase(), Phase::Recording);
            f.vm.toggleRecording();
            QTRY_COMPARE(f.vm.phase(), Phase::Ready);
            // The saved copy of the recording is removed so it is not listed twice; the live
            // transcript stays on the coordinator as the current meeting.
            f.store.remove(f.store.meetings().first());
        }
        // Ten meetings with headings of 50 characters and long summaries, each summary of its own
        // letter with a combining accent (two code units, one character).
        const Timestamp date = Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC));
        const QString dateText = formatMeetingDate(date.toDateTime());
        QStringList letters;
        // Counting down and prepending leaves letters[0] as the letter of the meeting added last,
        // which matches the store's newest-first order.
        for (int i = 9; i >= 0; --i) {
            const QString letter = QString(QChar(0x03B1 + i)) + QChar(0x0301);
            letters.prepend(letter);
            Meeting meeting;
            // The title's length takes off the formatted date's length, so the heading keeps the
            // same size whatever form the date text takes.
            meeting.title = QString(50 - 5 - 3 - int(dateText.size()), u'-');
            meeting.date = date;
            // 1,500 letters each followed by an accent: 3,000 code units but 1,500 characters, so
            // the counts below are in whole letters.
            meeting.summary = letter.repeated(1500);
            f.store.add(meeting);
        }
        const QString prompt = f.vm.chatSystemPrompt();
        if (live) {
            QVERIFY(prompt.contains("=== Current meeting (in progress) ===\n[00:00] You: "));
            // The 4,000 characters of the live section include the 13-character prefix, so 4,000 −
            // 13 x characters remain.
            QCOMPARE(prompt.count(u'x'), 4000 - 13);
        }
        // Each letter's count is its meeting's share of the prompt, and value() gives 0 past the
        // row's list, so later meetings must not appear at all.
        for (int i = 0; i < letters.size(); ++i)
            QCOMPARE(prompt.count(letters[i]), int(textLengths.value(i)));
        // The omission note closes the prompt only when meetings were left out.
        QCOMPARE(prompt.endsWith("\n\n(…older meetings omitted for length…)"), omitted);
    }

    // Two small meetings fit whole. The one added last heads the list even with no summary or
    // transcript, and the older one's transcript ends the prompt. With no recording there is no
    // current-meeting section.
    void everyMeetingFits()
    {
        CoordinatorFixture f;
        Meeting withTranscript;
        withTranscript.title = QStringLiteral("Call");
        withTranscript.transcript = QStringLiteral("[00:01] You: hi");
        Meeting empty;
        empty.title = QStringLiteral("Nothing");
        f.store.add(withTranscript);
        f.store.add(empty);
        const QString prompt = f.vm.chatSystemPrompt();
        QVERIFY(prompt.contains("=== Saved meetings (most recent first) ===\n\n## Nothing — "));
        QVERIFY(prompt.endsWith("\n[00:01] You: hi"));
        QVERIFY(!prompt.contains("omitted"));
        QVERIFY(!prompt.contains("Current meeting"));
    }

    // A model of 4,096 positions whose tokenizer takes one token per character (as scripts
    // other than Latin, code and numbers come near): a prompt of 8,000 characters does not
    // fit beside a full reply.
    void promptShrinksToTheContextKeepingWhatComesFirst()
    {
        CoordinatorFixture f;
        f.vm.configure(f.config);
        f.model->contextTokens = denseContext;
        // 500 repeats of a 13-character phrase give 6,500 characters of transcript, one token each
        // under this tokenizer.
        f.transcriber.transcript = Transcript({{0, Speaker::you, QStringLiteral("Budget talk. ").repeated(500), std::nullopt}});
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        f.store.remove(f.store.meetings().first());
        for (int i = 0; i < 8; ++i) {
            Meeting meeting;
            meeting.title = QStringLiteral("Meeting %1").arg(i);
            meeting.summary = QString(QChar(u'a' + i)).repeated(1500);
            f.store.add(meeting); // newest first: Meeting 7 leads
        }

        QCoro::waitFor(f.vm.sendChat("What was decided?"));
        QCOMPARE(f.vm.chatModel()->messages().last().text, "The answer.");
        const QList<QMap<QString, QString>> sent = f.model->chats.last();
        // Only the system prompt and the question are sent, since no earlier turns exist yet.
        QCOMPARE(sent.size(), 2);
        QVERIFY(tokensOf(sent) <= denseLimit);
        // The cut stops within 600 tokens of the limit rather than dropping far more than needed.
        QVERIFY2(tokensOf(sent) > denseLimit - 600, "the budget shrinks no further than it must");
        const QString system = sent[0]["content"];
        QVERIFY(system.startsWith("You are a Senior Meeting Assistant"));
        QVERIFY(system.contains("=== Current meeting (in progress) ===\n[00:00] You: Budget talk."));
        // The current meeting comes before the newest saved meeting, and the oldest one, Meeting
        // 0, is the one dropped.
        QVERIFY(system.indexOf("Budget talk.") < system.indexOf("## Meeting 7 — "));
        QVERIFY(!system.contains("## Meeting 0"));
        QVERIFY(system.endsWith("\n\n(…older meetings omitted for length…)"));
        QCOMPARE(sent[1]["content"], "What was decided?");

        // Once it fits again, the prompt is the whole one.
        f.model->contextTokens = 1 << 20;
        QCoro::waitFor(f.vm.sendChat("Thanks."));
        QCOMPARE(f.model->chats.last().size(), 4);
        // The system prompt sent equals chatSystemPrompt(), so no cut carries over from the
        // earlier shrink.
        QCOMPARE(f.model->chats.last().first()["content"], f.vm.chatSystemPrompt());
    }

    // A pasted question longer than the context holds is answered plainly, with the length that
    // fits; the model is not asked, and the figures go to the log.
    void questionTooLongForTheContextIsToldPlainly()
    {
        CoordinatorFixture f;
        f.vm.configure(f.config);
        f.model->contextTokens = denseContext;
        Meeting meeting;
        meeting.title = QStringLiteral("Planning");
        meeting.summary = QStringLiteral("We plan.");
        f.store.add(meeting);
        // The warning's figures are matched only as digits, and the test fails if that warning is
        // not logged.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^assistant: the question is too long for the model: \\d+ tokens, "
                                                "the context holds \\d+ beside the instructions$"));
        // 24,000 characters at one token each exceed the whole 4,096 context.
        QCoro::waitFor(f.vm.sendChat(QString(u'q').repeated(24000)));
        const QString answer = f.vm.chatModel()->messages().last().text;
        QVERIFY2(answer.startsWith("Your question is too long for the on-device assistant to read at once. Please "
                                   "shorten it to about "),
                 qPrintable(answer));
        // The reply's 19th space-separated word, at index 18, is the length it suggests.
        const qsizetype allowed = answer.section(' ', 18, 18).toLongLong();
        // The offered length must be usable: above 2,000 and below the room left for the prompt.
        QVERIFY2(allowed > 2000 && allowed < denseLimit, qPrintable(answer));
        QVERIFY(f.model->chats.isEmpty());

        // A question of that length is answered.
        QCoro::waitFor(f.vm.sendChat(QString(u'q').repeated(allowed)));
        QCOMPARE(f.vm.chatModel()->messages().last().text, "The answer.");
    }

    // Four questions, each answered with 1,000 characters, push the history past the context.
    // Older turns are left out of what is sent, while the meetings stay whole.
    void earlierTurnsGiveWayNewestFirst()
    {
        CoordinatorFixture f;
        f.vm.configure(f.config);
        f.model->contextTokens = denseContext;
        f.model->chatReply = QString(u'z').repeated(1000);
        Meeting meeting;
        meeting.title = QStringLiteral("Planning");
        meeting.summary = QStringLiteral("We plan.");
        f.store.add(meeting);
        for (const char *question : {"One?", "Two?", "Three?", "Four?"})
            QCoro::waitFor(f.vm.sendChat(QString::fromLatin1(question)));

        const QList<ChatMessage> chat = f.vm.chatModel()->messages();
        QCOMPARE(chat.size(), 8); // the conversation itself is kept whole
        QCOMPARE(chat.last().text, f.model->chatReply);
        const QList<QMap<QString, QString>> sent = f.model->chats.last();
        QCOMPARE(sent.first()["content"], f.vm.chatSystemPrompt()); // the meetings fit: all of them are there
        QVERIFY(tokensOf(sent) <= denseLimit);
        // The newest turns, back to back up to the question, and the next older one would not fit.
        const qsizetype asked = chat.size() - 1; // the conversation when "Four?" was sent
        // The turns actually sent, without the system prompt; there are fewer than were asked, so
        // some were dropped.
        const qsizetype turns = sent.size() - 1;
        QVERIFY(turns < asked);
        for (qsizetype i = 0; i < turns; ++i) {
            // The sent turns must be the last ones up to and including "Four?", in order. With
            // asked at 7 and t turns, they are chat[7 − t] through chat[6].
            const ChatMessage &expected = chat[asked - turns + i];
            QCOMPARE(sent[1 + i]["role"], expected.role);
            QCOMPARE(sent[1 + i]["content"], expected.text);
        }
        // The turn just older than those sent must push the total past the limit when added, so no
        // further turn could have fit.
        const ChatMessage &left = chat[asked - turns - 1];
        QVERIFY(tokensOf(sent) + FakeOnDeviceModel::tokensOf({{"role", left.role}, {"content", left.text}}) > denseLimit);
    }

    // The view entry points take ids as strings. The model testers check that every row change
    // made below is consistent.
    void viewEntryPointsGoById()
    {
        QueueFixture f;
        QAbstractItemModelTester taskTester(f.vm.taskModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester transcriptTester(f.vm.transcriptModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester chatTester(f.vm.chatModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(!f.vm.hasTranscript());
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        f.vm.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        QVERIFY(f.vm.hasTranscript());

        // Row 1 of the recorded transcript comes from the other side at six seconds and has no
        // speaker name.
        const QModelIndex line = f.vm.transcriptModel()->index(1);
        QCOMPARE(line.data(TranscriptModel::SpeakerRole), "others");
        QCOMPARE(line.data(TranscriptModel::TimecodeRole), "00:06");
        QVERIFY(line.data(TranscriptModel::SpeakerNameRole).isNull());
        // Adding from a transcript line uses its IdRole string, and the new task goes to the front
        // of the list.
        f.vm.addTaskFrom(line.data(TranscriptModel::IdRole).toString());
        QCOMPARE(f.vm.taskList().size(), 2);
        QCOMPARE(f.vm.taskList().first().title, "Hi, ship the release");

        // This tracker pushes with an empty target, so no project needs picking.
        f.vm.setTicketSystem(TicketSystem::shortcut);
        // The queued task is now row 1, and its IdRole is the text form of its uuid.
        const QString id = f.vm.taskModel()->index(1).data(TaskListModel::IdRole).toString();
        QCOMPARE(id, uuidText(f.queued.id));
        f.vm.beginPush(id);
        // beginPush starts the push without returning it, so the test polls for the end.
        QTRY_VERIFY(f.vm.taskList()[1].pushed);
        QCOMPARE(f.tickets->drafts.size(), 1);
        QCOMPARE(f.tickets->drafts[0].title, f.queued.title);

        f.vm.deleteTaskById(id);
        QCOMPARE(f.vm.taskList().size(), 1);
    }

    // Views recompute on stateChanged alone: a change of the coordinator's own state, of a
    // service it publishes or of one of its lists must reach it.
    void everyChangeReachesObserversOfTheCoordinator()
    {
        // The spy is cleared before each change, so each label checks only the signals from its
        // own change.
        CoordinatorFixture f;
        QSignalSpy changes(&f.vm, &AppViewModel::stateChanged);
        const auto announced = [&](const char *what, const std::function<void()> &change) {
            changes.clear();
            change();
            QVERIFY2(!changes.isEmpty(), what);
        };
        announced("store", [&] { f.store.add(Meeting{}); });
        announced("own state", [&] { f.vm.setAutoMode(false); });
        // setProjectId has no signal of its own, yet stateChanged must still be emitted.
        announced("own state without a signal of its own", [&] { f.vm.setProjectId(QStringLiteral("p1")); });
        announced("task list", [&] { f.vm.addTask(TranscriptSegment{1, Speaker::you, QStringLiteral("Ship"), std::nullopt}); });
        const QString id = uuidText(f.vm.taskList().first().id);
        announced("task edit", [&] { QVERIFY(f.vm.setTaskField(id, QStringLiteral("title"), QStringLiteral("Ship it"))); });
        // configure runs first and its own emissions are cleared, so only the model's
        // statusChanged counts.
        announced("local model", [&] {
            f.vm.configure(f.config);
            changes.clear();
            Q_EMIT f.model->statusChanged();
        });
        changes.clear();
        f.microphone.setInUse(true);
        f.apps.launch({7, QStringLiteral("zoom"), QStringLiteral("zoom")});
        // Once platform is set, the detector has seen the app, and stateChanged must have been
        // emitted by then.
        QTRY_VERIFY(f.detector.context().platform); // the detector answers on a later pass
        QVERIFY(!changes.isEmpty());
    }

    // --- configuration and updates

    void configureOnce()
    {
        // A second configure makes no second summarizer. The model is prepared once, and the check
        // for that polls the event loop.
        CoordinatorFixture f;
        f.config.setAccuracyLevel("accurate");
        f.vm.configure(f.config);
        f.vm.configure(f.config);
        QCOMPARE(f.summarizersMade, 1);
        QTRY_COMPARE(f.model->prepares, 1);
        QCOMPARE(f.transcriber.prepared, QStringList{"large-v3"}); // the prewarm
        // Setting "fastest" twice prepares "small" only once, and an unknown level prepares
        // large-v3_turbo_954MB, which gives the three entries below.
        f.config.setAccuracyLevel("fastest");
        f.config.setAccuracyLevel("fastest");
        f.config.setAccuracyLevel("odd");
        QCOMPARE(f.transcriber.prepared, (QStringList{"large-v3", "small", "large-v3_turbo_954MB"}));
        QVERIFY(f.vm.localModel());
    }

    void updateOffers()
    {
        // served counts every request, so the test can wait for further update checks.
        int served = 0;
        QByteArray version = "9.1";
        FakeHttpServer site([&](const FakeHttpServer::Request &request) {
            ++served;
            if (request.path != "/appcast.json")
                return FakeHttpServer::Response::json(404, "{}");
            // The reply carries whatever version the test holds at that moment, so a newer one can
            // be offered later.
            return FakeHttpServer::Response::json(200, "{\"version\":\"" + version + "\",\"url\":\"https://dl.test/q.deb\"}");
        });
        // The fixture takes the site's base URL, so update checks go to this loopback server.
        CoordinatorFixture f(site.baseUrl());
        f.vm.configure(f.config);
        QTRY_VERIFY(f.vm.update());
        QCOMPARE(f.vm.update()->version, "9.1");
        QCOMPARE(f.vm.update()->url, QUrl("https://dl.test/q.deb"));
        // The offer is also exposed as the availableUpdate property, a map with a version key.
        QCOMPARE(f.vm.property("availableUpdate").toMap().value("version"), "9.1");

        f.vm.postponeUpdate();
        QVERIFY(!f.vm.update());
        const int before = served;
        // Two more checks pass while 9.1 is postponed, and it stays hidden.
        QTRY_VERIFY(served >= before + 2);
        QVERIFY(!f.vm.update()); // the postponed version is not offered again

        version = "9.2";
        QTRY_VERIFY(f.vm.update());
        // Opening the offer hands its URL to the opener and clears the offer until the next check.
        f.vm.openUpdate();
        QCOMPARE(f.urlOpener.opened, QList<QUrl>{QUrl("https://dl.test/q.deb")});
        QVERIFY(!f.vm.update());
        QTRY_VERIFY(f.vm.update()); // still newer: offered again at the next check
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which gives the QTRY_ checks and QCoro::waitFor
// the event loop they run on.
QTEST_GUILESS_MAIN(TestCoordinatorWork)
#include "tst_coordinator_work.moc"
