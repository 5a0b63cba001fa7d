// The Home cards over the real coordinator and fakes of the services it drives.

#include "HomeFixture.h"
#include "InlineMarkdown.h"
#include "Theme.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardPaths>

using Phase = AppViewModel::Phase;
using namespace std::chrono_literals;

using Drive = std::function<void(HomeFixture &)>;
// Registers the std::function type so it can serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Drive)

namespace {

// Looks a role up by its name; an unknown name makes QHash::key return 0, i.e. Qt::DisplayRole,
// rather than failing.
QVariant role(const QAbstractItemModel &model, int row, const char *name)
{
    const QHash<int, QByteArray> names = model.roleNames();
    return model.data(model.index(row, 0), names.key(name));
}

// Records, stops and waits for the fake transcript to arrive.
void recordAndTranscribe(HomeFixture &f)
{
    // The card's toggle is ignored until the speech model is prepared, so callers must call
    // prepareModel first.
    f.page.record()->toggleRecording();
    QTRY_COMPARE(f.vm.phase(), Phase::Recording);
    f.page.record()->toggleRecording();
    QTRY_COMPARE(f.vm.phase(), Phase::Ready);
    // A failing QVERIFY or QTRY here only returns from this helper; callers that go on must check
    // QTest::currentTestFailed.
    QVERIFY(f.vm.hasTranscript());
}

// The four cards' views, as shown or as a fresh read of the coordinator gives them.
struct CardViews {
    // Grouped so that the defaulted == compares all four views member by member.
    RecordCardView record;
    TranscriptCardView transcript;
    SummaryCardView summary;
    TaskQueueView queue;

    friend bool operator==(const CardViews &, const CardViews &) = default;
};

// The views the cards currently hold, i.e. what was last pushed to them.
CardViews shownViews(HomePage &page)
{
    return {page.record()->view(), page.transcript()->view(), page.summary()->view(), page.queue()->view()};
}

// Recomputes each view from the card's current inputs through the static viewFor, independently of
// what the card has cached.
CardViews freshViews(HomePage &page)
{
    return {RecordCard::viewFor(page.record()->inputs()), TranscriptCard::viewFor(page.transcript()->inputs()),
            SummaryCard::viewFor(page.summary()->inputs()), TaskQueueCard::viewFor(page.queue()->inputs())};
}

// Names the cards whose shown view is not what the coordinator's state gives now.
QString staleCards(HomePage &page)
{
    // Returns an empty string when every card is current, which lets the result double as a
    // failure message.
    const CardViews shown = shownViews(page);
    const CardViews fresh = freshViews(page);
    QStringList stale;
    if (shown.record != fresh.record)
        stale.append(QStringLiteral("record"));
    if (shown.transcript != fresh.transcript)
        stale.append(QStringLiteral("transcript"));
    if (shown.summary != fresh.summary)
        stale.append(QStringLiteral("summary"));
    if (shown.queue != fresh.queue)
        stale.append(QStringLiteral("queue"));
    return stale.join(u", ");
}

// Leaves the coordinator configured, with a prepared model and the fake's two-line transcript.
void withTranscript(HomeFixture &f)
{
    f.vm.configure(f.base.config);
    f.prepareModel();
    recordAndTranscribe(f);
}

// Loads the projects for the tracker and picks T1. Assignees are seeded only afterwards, so they
// are fetched only when a later step asks for them.
void withProjects(HomeFixture &f)
{
    f.vm.configure(f.base.config);
    f.base.tickets->projects[TicketSystem::linear] = {{QStringLiteral("T1"), QStringLiteral("Core")}};
    f.vm.setTicketSystem(TicketSystem::linear);
    f.vm.beginSystemChange();
    QTRY_VERIFY(!f.vm.projects().isEmpty());
    f.vm.setProjectId(QStringLiteral("T1"));
    // The project's people, for a later look-up.
    f.base.tickets->assignees[TicketSystem::linear] = {{QStringLiteral("U1"), QStringLiteral("Dana")}};
}

// Goes one step further than withProjects by actually fetching the seeded assignees.
void withAssignees(HomeFixture &f)
{
    withProjects(f);
    f.vm.beginLoadAssignees();
    QTRY_VERIFY(!f.vm.assignees().isEmpty());
}

// Goes through the coordinator rather than the card, so the card's double-click guard is not
// involved.
void startRecording(HomeFixture &f)
{
    f.vm.toggleRecording();
    QTRY_COMPARE(f.vm.phase(), Phase::Recording);
}

} // namespace

class HomeCardsTest : public QObject {
    Q_OBJECT

private slots:
    // Redirects QStandardPaths to test locations, so the store and defaults never touch the user's
    // real folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void recordCardFollowsTheRecordingRoad()
    {
        HomeFixture f;
        RecordCard &card = *f.page.record();
        QVERIFY(!card.view().recordEnabled);
        card.toggleRecording(); // Ctrl+R before the model is ready does nothing
        QCOMPARE(f.base.recorder.starts, 0);

        // Preparing the model must notify the card; the spy checks that at least one viewChanged
        // fired.
        QSignalSpy views(&card, &RecordCard::viewChanged);
        f.prepareModel();
        QVERIFY(!views.isEmpty());
        QCOMPARE(card.view().modelText, "On-device transcription ready");
        QVERIFY(card.view().recordEnabled);

        // With the accessibility grant off, the speaker line shows while recording but reports
        // itself as untrusted.
        f.base.calls.trusted = false;
        card.toggleRecording();
        QTRY_COMPARE(card.view().recordTitle, "Stop & transcribe");
        QCOMPARE(card.view().pillMode, HomeCards::PillMode::Live);
        QVERIFY(!card.view().micEnabled);
        QVERIFY(card.view().speakerLineVisible);
        QVERIFY(!card.view().speakerTrusted);
        card.requestAccessibility();
        QTRY_COMPARE(f.base.calls.asks, 1);

        // Holds the recorder's stop. The test waits until the stop is actually waiting, then
        // closes the transcriber's gate before letting the stop go, so the card is caught
        // mid-transcription.
        f.base.recorder.stopGate.closed = true;
        card.toggleRecording();
        QTRY_VERIFY(f.base.recorder.stopGate.waiting == 1);
        f.base.transcriber.gate.closed = true;
        f.base.recorder.stopGate.open();
        // During transcription the button cancels and stays enabled, progress shows, and the mic
        // toggle becomes usable again.
        QTRY_COMPARE(card.view().recordTitle, "Cancel transcription");
        QVERIFY(card.view().recordEnabled);
        QVERIFY(card.view().progressVisible);
        QVERIFY(card.view().micEnabled);
        f.base.transcriber.gate.open();
        QTRY_COMPARE(card.view().recordTitle, "Start recording");
        QCOMPARE(card.view().pillMode, HomeCards::PillMode::Quiet);
        // Once idle, the pill falls back to the coordinator's own status text.
        QCOMPARE(card.view().pillText, f.vm.statusText());
    }

    // A double-click on "Start recording" starts the recording and keeps it: the second press,
    // 80 ms later, is part of the double-click. So is a second press on "Stop & transcribe",
    // which would otherwise cancel the transcription of what was just recorded.
    void doubleClickOnTheRecordButtonIsOnePress()
    {
        HomeFixture f;
        f.prepareModel();
        RecordCard &card = *f.page.record();
        // A hand-driven clock that starts an hour past the zero time point and moves only when the
        // test advances it.
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        card.setClock([&now] { return now; });
        card.setDoubleClickInterval(400ms);

        card.toggleRecording();
        now += 80ms;
        card.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        // 80 + 319 = 399 ms after the first press, still under the 400 ms interval, so the press
        // is ignored. The interval is measured from the press that acted, not from the ignored
        // one.
        now += 319ms; // still within the interval of the start
        card.toggleRecording();
        QCOMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(card.view().recordTitle, "Stop & transcribe");

        now += 2s;
        f.base.transcriber.gate.closed = true;
        // The transcriber's gate is closed, so the phase stays at Transcribing long enough to
        // observe. The second press 80 ms later is swallowed instead of cancelling.
        card.toggleRecording();
        now += 80ms;
        card.toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Transcribing);
        // Despite four presses there was only one start.
        QCOMPARE(f.base.recorder.starts, 1);
        f.base.transcriber.gate.open();
        QTRY_COMPARE(f.vm.phase(), Phase::Ready);
        QVERIFY(f.vm.hasTranscript());
    }

    // The grant is read when the card is built and when the desktop announces a change, not at
    // each of the coordinator's changes (several a second while a transcription runs).
    void theGrantIsReadWhenItMayHaveChanged()
    {
        HomeFixture f;
        RecordCard &card = *f.page.record();
        // Building the card reads the grant at least once; that count is the baseline.
        QTRY_VERIFY(f.base.calls.trustReads > 0);
        const int reads = f.base.calls.trustReads;
        QVERIFY(!card.view().speakerTrusted);
        // Twenty coordinator changes with alternating values must cause no extra reads of the
        // grant.
        for (int i = 0; i < 20; ++i)
            f.vm.setAutoMode(i % 2 == 1);
        QCOMPARE(f.base.calls.trustReads, reads);

        // The new value is only seen after the desktop's change signal.
        f.base.calls.trusted = true; // switched on in the desktop's settings, which announce it
        Q_EMIT f.base.calls.changes.changed();
        QTRY_VERIFY(card.view().speakerTrusted);
        QVERIFY(f.vm.canDiarize());
    }

    void modelFailureShowsWhyAndTriesAgain()
    {
        HomeFixture f;
        f.vm.configure(f.base.config);
        RecordCard &card = *f.page.record();
        // The failure reason is shown verbatim after a fixed prefix, and recording stays disabled.
        f.failModelSetup(QStringLiteral("Host hub.test not found"));
        QVERIFY(card.view().modelFailed);
        QCOMPARE(card.view().modelText, "Couldn't set up transcription: Host hub.test not found");
        QVERIFY(!card.view().recordEnabled);
        QVERIFY(card.view().recordTooltip.contains(QStringLiteral("try again")));

        // A retry asks for exactly one more preparation, of the model that modelName derives from
        // the configured accuracy level.
        const QStringList before = f.base.transcriber.prepared;
        card.retryModelSetup();
        QCOMPARE(f.base.transcriber.prepared, before + QStringList{AppViewModel::modelName(f.base.config.accuracyLevel(), "large-v3")});

        f.prepareModel();
        QVERIFY(!card.view().modelFailed);
        QCOMPARE(card.view().modelText, "On-device transcription ready");
        // Once the model is ready, a retry adds no preparation.
        card.retryModelSetup(); // nothing to try again
        QCOMPARE(f.base.transcriber.prepared.size(), before.size() + 1);
    }

    // A start from elsewhere (the tray) while setup has failed: the pill and the alert say why,
    // never that a setup is still under way.
    void startWhileSetupFailedShowsTheFailure()
    {
        HomeFixture f;
        f.vm.configure(f.base.config);
        // The transcriber is not ready, so the start cannot proceed; it must report the earlier
        // failure instead.
        f.base.transcriber.ready = false;
        f.failModelSetup(QStringLiteral("Host hub.test not found"));
        f.vm.toggleRecording();
        QCOMPARE(f.page.record()->view().pillText, "Couldn't set up transcription: Host hub.test not found");
        QVERIFY(f.vm.errorMessage());
        // The alert starts with the failure line followed by a newline, so more text follows; the
        // message is printed when the check fails.
        QVERIFY2(f.vm.errorMessage()->startsWith("Couldn't set up transcription: Host hub.test not found\n"),
                 qPrintable(*f.vm.errorMessage()));
        QCOMPARE(f.base.recorder.starts, 0);
    }

    void speakerLineNamesTheActiveSpeakerWhenTrusted()
    {
        HomeFixture f;
        f.prepareModel();
        f.base.calls.trusted = true;
        f.page.record()->toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.page.record()->view().speakerText, "Listening for the active speaker…");
        // The reporting callback is installed only once a trusted recording has started; calling
        // it names the speaker.
        QVERIFY(f.base.calls.report);
        f.base.calls.report(QStringLiteral("Dana"));
        QCOMPARE(f.page.record()->view().speakerText, "Speaking: Dana");
    }

    void recordingNoticeIsCopiedAndItsConfirmationResets()
    {
        HomeFixture f;
        RecordCard &card = *f.page.record();
        // A 30 ms reset lets QTRY watch the confirmation revert to the normal title.
        card.setNoticeResetDelay(30ms);
        card.copyRecordingNotice();
        QCOMPARE(f.clipboard.text(), RecordCard::recordingNotice(UpdateChecker::configuredSite()));
        QVERIFY(f.clipboard.text().startsWith(u"Heads up — I'm taking notes on this call with Quorvella AI."));
        QCOMPARE(card.view().noticeTitle, "Notice copied — paste in chat");
        QTRY_COMPARE(card.view().noticeTitle, "Recording notice");

        // With a site, the notice ends with a dash and the site's address after the closing
        // parenthesis.
        QVERIFY(RecordCard::recordingNotice(QUrl(QStringLiteral("https://www.example.com")))
                    .endsWith(u"uploaded). — https://www.example.com"));
        // A build that names no site ends the sentence there.
        QVERIFY(RecordCard::recordingNotice(QUrl()).endsWith(u"nothing is uploaded)."));
    }

    void transcriptRowsNameTheirSpeakers()
    {
        HomeFixture f;
        f.prepareModel();
        TranscriptCard &card = *f.page.transcript();
        // The tester checks the row model's consistency for the rest of the test.
        QAbstractItemModelTester tester(card.rows());
        QVERIFY(!card.view().hasRows);
        QVERIFY(!f.page.summary()->view().visible);

        recordAndTranscribe(f);
        QVERIFY(card.view().hasRows);
        QVERIFY(card.view().extractEnabled);
        QVERIFY(f.page.summary()->view().visible);
        const TranscriptRows &rows = *card.rows();
        // The fake transcript gives two rows: the self row first, then the call's row.
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(role(rows, 0, "displayName"), "Mira");
        QCOMPARE(role(rows, 0, "initial"), "M");
        QCOMPARE(role(rows, 0, "isSelf"), true);
        QCOMPARE(role(rows, 1, "displayName"), "Call");
        // The speaker's name is bold, followed by a non-breaking space and the line's text.
        QCOMPARE(role(rows, 1, "lineHtml"), "<span style=\"font-weight:600\">Call</span>&nbsp; Hi, ship the release");

        // A meeting with one other attendee names the call's lines after that attendee.
        QSignalSpy changes(card.rows(), &QAbstractItemModel::dataChanged);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        CalendarEvent event;
        // An event from five minutes ago to thirty minutes ahead, so it counts as current when the
        // detector starts.
        event.start = now.addSecs(-300);
        event.end = now.addSecs(1800);
        event.url = QUrl(QStringLiteral("https://zoom.us/j/123"));
        event.attendees = {QStringLiteral("mira"), QStringLiteral("Jonas Berg"), std::nullopt};
        f.base.calendar.allEvents = {event};
        f.base.detector.start();
        // The null attendee is dropped, leaving two. Row 1 then takes the other attendee's name
        // and emits dataChanged, while row 0 keeps the self name.
        QTRY_COMPARE(f.base.detector.context().attendees.size(), 2);
        QVERIFY(!changes.isEmpty());
        QCOMPARE(role(rows, 1, "displayName"), "Jonas Berg");
        QCOMPARE(role(rows, 1, "initial"), "J");
        QCOMPARE(role(rows, 0, "displayName"), "Mira");
    }

    void sampleLinkNeedsATaggedMeeting()
    {
        HomeFixture f;
        QVERIFY(!f.page.transcript()->view().sampleLinkVisible);
        Meeting sample;
        sample.title = QStringLiteral("Sample — Sprint planning");
        // The link depends on the Sample tag; an untagged meeting leaves it hidden, as
        // changesNoCardShowsEmitNothing relies on.
        sample.tags = {QStringLiteral("Sample")};
        f.base.store.add(sample);
        QVERIFY(f.page.transcript()->view().sampleLinkVisible);
    }

    void summarizeAndExtractFromTheCards()
    {
        HomeFixture f;
        f.vm.configure(f.base.config);
        f.prepareModel();
        recordAndTranscribe(f);

        SummaryCard &summary = *f.page.summary();
        QCOMPARE(summary.view().buttonTitle, "Summarize");
        summary.summarize();
        QTRY_COMPARE(summary.view().buttonTitle, "Regenerate");
        QVERIFY(summary.view().hasSummary);
        // The summary is rendered through the inline Markdown converter with the theme's accent as
        // the link colour.
        QCOMPARE(summary.view().summaryHtml, InlineMarkdown::toRichText(f.vm.summary(), Theme::accent));

        TaskQueueCard &queue = *f.page.queue();
        QCOMPARE(queue.view().body, HomeCards::QueueBody::Explainer);
        f.page.transcript()->extractTasks();
        QTRY_COMPARE(queue.view().body, HomeCards::QueueBody::Tasks);
        // The fake's extraction reply yields two tasks.
        QCOMPARE(queue.view().countText, "2 tasks");

        f.page.transcript()->addTask(f.vm.transcriptValue().segments.at(1).id());
        QCOMPARE(queue.view().countText, "3 tasks");
        // The task added from segment 1 is listed first, and its source names the segment's time
        // and speaker.
        QCOMPARE(role(*queue.cards(), 0, "sourceText"), "00:06, spoken by Call");

        for (const ExtractedTask &task : f.vm.taskList())
            queue.deleteTask(uuidText(task.id));
        // Deleting every task brings back the explainer and hides the count.
        QCOMPARE(queue.view().body, HomeCards::QueueBody::Explainer);
        QVERIFY(!queue.view().countVisible);
    }

    void pickersEditsAndPushGoThroughTheCoordinator()
    {
        HomeFixture f;
        f.vm.configure(f.base.config);
        f.prepareModel();
        recordAndTranscribe(f);
        f.page.transcript()->addTask(f.vm.transcriptValue().segments.at(0).id());

        TaskQueueCard &queue = *f.page.queue();
        QAbstractItemModelTester tester(queue.cards());
        QVERIFY(!queue.view().pushEnabled);
        QCOMPARE(queue.view().pushTitle, "Push to tracker");

        f.base.tickets->projects[TicketSystem::linear] = {{QStringLiteral("T1"), QStringLiteral("Core")}};
        f.base.tickets->assignees[TicketSystem::linear] = {{QStringLiteral("U1"), QStringLiteral("Dana")}};
        // Tracker index 1 selects the linear system; index 0 clears it, as the end of the test
        // shows.
        queue.chooseTracker(1);
        QCOMPARE(f.vm.ticketSystem(), TicketSystem::linear);
        // Project choices start with "—" for none, so index 1 is the first loaded project.
        QTRY_COMPARE(queue.view().projectChoices, (QStringList{QStringLiteral("—"), QStringLiteral("Core")}));
        QCOMPARE(queue.view().projectTitle, "Team");
        QCOMPARE(queue.view().pushTitle, "Push to Linear");
        QVERIFY(queue.view().pushEnabled);
        queue.chooseProject(1);
        QCOMPARE(f.vm.projectId(), "T1");
        QTRY_VERIFY(queue.view().assigneeEnabled);
        queue.chooseAssignee(1);
        QCOMPARE(f.vm.defaultAssigneeId(), "U1");

        const QString id = uuidText(f.vm.taskList().first().id);
        queue.setTitle(id, QStringLiteral("Say hello properly"));
        // Type index 0 and priority index 2 reach the draft as bug and high.
        queue.setType(id, 0);
        queue.setPriority(id, 2);
        QCOMPARE(role(*queue.cards(), 0, "typeIndex"), 0);
        QCOMPARE(role(*queue.cards(), 0, "priorityIndex"), 2);

        queue.push(id);
        QTRY_VERIFY(f.vm.taskList().first().pushed);
        QCOMPARE(f.base.tickets->drafts.size(), 1);
        const TicketDraft &draft = f.base.tickets->drafts.first();
        QCOMPARE(draft.title, "Say hello properly");
        QCOMPARE(draft.type, TaskType::bug);
        QCOMPARE(draft.priority, Priority::high);
        QCOMPARE(draft.projectId, "T1");
        QCOMPARE(draft.assigneeId, "U1");
        // The ticket link comes from the fake tracker's reply to the push.
        QCOMPARE(role(*queue.cards(), 0, "ticketLink"), "https://tracker.test/ENG-7");
        queue.openTicket(id);
        QCOMPARE(f.opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://tracker.test/ENG-7"))});

        // Clearing the tracker disables the project picker and restores its generic title.
        queue.chooseTracker(0);
        QCOMPARE(f.vm.ticketSystem(), std::nullopt);
        QTRY_VERIFY(!queue.view().projectEnabled);
        QCOMPARE(queue.view().projectTitle, "Project");
    }

    // Every input a card shows reaches it through the coordinator's one change signal: after
    // each change the cards show what a fresh read of the coordinator gives.
    void cardsFollowEveryInput_data()
    {
        // Each row runs setUp, checks that the cards are current, then runs change and checks that
        // the cards show it and are still current.
        QTest::addColumn<Drive>("setUp");
        QTest::addColumn<Drive>("change");
        const Drive nothing = [](HomeFixture &) {};
        const auto prepared = [](HomeFixture &f) { f.prepareModel(); };
        const auto recording = [](HomeFixture &f) {
            f.prepareModel();
            f.base.calls.trusted = true;
            f.vm.refreshAccessibility();
            startRecording(f);
        };
        // Closes the on-device model's gate, so summarizing and extracting stay in progress and
        // can be observed.
        const auto gatedModel = [](HomeFixture &f) {
            withTranscript(f);
            f.base.model->gate.closed = true;
        };
        const auto queued = [](HomeFixture &f) {
            withTranscript(f);
            f.vm.addTaskFrom(f.vm.transcriptValue().segments.at(0).id());
        };

        QTest::newRow("speech model ready") << nothing << Drive(prepared);
        QTest::newRow("speech model failed") << nothing << Drive([](HomeFixture &f) { f.failModelSetup(QStringLiteral("Host hub.test not found")); });
        QTest::newRow("recording") << Drive(prepared) << Drive(startRecording);
        QTest::newRow("transcribing") << Drive([](HomeFixture &f) {
            f.prepareModel();
            startRecording(f);
            // The transcriber's gate closes before the stop, so the change leaves the phase at
            // Transcribing.
            f.base.transcriber.gate.closed = true;
        }) << Drive([](HomeFixture &f) {
            f.vm.toggleRecording();
            QTRY_COMPARE(f.vm.phase(), Phase::Transcribing);
        });
        QTest::newRow("transcript arrives") << Drive(prepared) << Drive(recordAndTranscribe);
        QTest::newRow("automatic mode") << nothing << Drive([](HomeFixture &f) { f.vm.setAutoMode(false); });
        QTest::newRow("active speaker") << Drive(recording) << Drive([](HomeFixture &f) {
            QVERIFY(f.base.calls.report);
            f.base.calls.report(QStringLiteral("Dana"));
        });
        QTest::newRow("accessibility granted") << Drive(prepared) << Drive([](HomeFixture &f) {
            f.base.calls.trusted = true; // switched on in the desktop's settings, which announce it
            Q_EMIT f.base.calls.changes.changed();
            QTRY_VERIFY(f.vm.canDiarize());
        });
        QTest::newRow("meeting detected") << nothing << Drive([](HomeFixture &f) {
            CalendarEvent event;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            event.start = now.addSecs(-300);
            event.end = now.addSecs(1800);
            event.url = QUrl(QStringLiteral("https://zoom.us/j/123"));
            f.base.calendar.allEvents = {event};
            f.base.detector.start();
            QTRY_VERIFY(f.base.detector.context().platform);
        });
        QTest::newRow("sample meeting stored") << nothing << Drive([](HomeFixture &f) {
            Meeting sample;
            sample.tags = {QStringLiteral("Sample")};
            f.base.store.add(sample);
        });
        QTest::newRow("summarizing") << Drive(gatedModel) << Drive([](HomeFixture &f) {
            f.vm.beginSummarize();
            QTRY_VERIFY(f.vm.isSummarizing());
        });
        QTest::newRow("summary written") << Drive(withTranscript) << Drive([](HomeFixture &f) {
            f.vm.beginSummarize();
            QTRY_VERIFY(!f.vm.summary().isEmpty());
        });
        QTest::newRow("extracting") << Drive(gatedModel) << Drive([](HomeFixture &f) {
            f.vm.beginExtractTasks();
            QTRY_VERIFY(f.vm.isExtracting());
        });
        QTest::newRow("tasks extracted") << Drive(withTranscript) << Drive([](HomeFixture &f) {
            f.vm.beginExtractTasks();
            QTRY_COMPARE(f.vm.taskList().size(), 2);
        });
        QTest::newRow("no tasks found") << Drive([](HomeFixture &f) {
            withTranscript(f);
            // An empty task list from the model makes the extract count 0 rather than leaving it
            // unset.
            f.base.model->tasksReply = QStringLiteral(R"({"tasks":[]})");
        }) << Drive([](HomeFixture &f) {
            f.vm.beginExtractTasks();
            QTRY_COMPARE(f.vm.lastExtractCount(), 0);
        });
        QTest::newRow("task from a line") << Drive(withTranscript) << Drive([](HomeFixture &f) {
            f.vm.addTaskFrom(f.vm.transcriptValue().segments.at(0).id());
        });
        QTest::newRow("task deleted") << Drive(queued) << Drive([](HomeFixture &f) {
            f.vm.deleteTaskById(uuidText(f.vm.taskList().first().id));
        });
        QTest::newRow("tracker") << nothing << Drive([](HomeFixture &f) { f.vm.setTicketSystem(TicketSystem::github); });
        // The setup only picks the tracker; the change is the load of its projects.
        QTest::newRow("projects") << Drive([](HomeFixture &f) {
            f.vm.configure(f.base.config);
            f.base.tickets->projects[TicketSystem::linear] = {{QStringLiteral("T1"), QStringLiteral("Core")}};
            f.vm.setTicketSystem(TicketSystem::linear);
        }) << Drive([](HomeFixture &f) {
            f.vm.beginSystemChange();
            QTRY_VERIFY(!f.vm.projects().isEmpty());
        });
        QTest::newRow("project chosen") << Drive(withProjects) << Drive([](HomeFixture &f) { f.vm.setProjectId(QString()); });
        QTest::newRow("assignees") << Drive(withProjects) << Drive([](HomeFixture &f) {
            f.vm.beginLoadAssignees();
            QTRY_VERIFY(!f.vm.assignees().isEmpty());
        });
        QTest::newRow("default assignee") << Drive(withAssignees) << Drive([](HomeFixture &f) { f.vm.setDefaultAssigneeId(QStringLiteral("U1")); });
        QTest::newRow("on-device model status") << Drive(withTranscript) << Drive([](HomeFixture &f) {
            f.base.model->statusText = QStringLiteral("Downloading the on-device model… 40%");
            Q_EMIT f.base.model->statusChanged();
        });
        QTest::newRow("on-device model failure") << Drive(withTranscript) << Drive([](HomeFixture &f) {
            f.base.model->failureText = QStringLiteral("Host hub.test not found");
            Q_EMIT f.base.model->statusChanged();
        });
    }

    void cardsFollowEveryInput()
    {
        // Each Drive may fail inside its lambda without ending the test function, hence the checks
        // of currentTestFailed after each call.
        QFETCH(Drive, setUp);
        QFETCH(Drive, change);
        HomeFixture f;
        setUp(f);
        if (QTest::currentTestFailed())
            return;
        const CardViews before = shownViews(f.page);
        QVERIFY2(staleCards(f.page).isEmpty(), qPrintable(staleCards(f.page)));
        change(f);
        if (QTest::currentTestFailed())
            return;
        // Guards against a row whose change alters nothing: at least one card's view must differ
        // from before.
        QVERIFY2(freshViews(f.page) != before, "the change shows on no card");
        QVERIFY2(staleCards(f.page).isEmpty(), qPrintable(QStringLiteral("stale: ") + staleCards(f.page)));
    }

    // A change the cards do not show redraws none of them.
    void changesNoCardShowsEmitNothing()
    {
        HomeFixture f;
        f.vm.configure(f.base.config);
        f.prepareModel();
        // One spy per card on its viewChanged signal, plus one on the coordinator's stateChanged.
        QList<std::shared_ptr<QSignalSpy>> views;
        for (QObject *card : std::initializer_list<QObject *>{f.page.record(), f.page.transcript(), f.page.summary(), f.page.queue()})
            views.append(std::make_shared<QSignalSpy>(card, SIGNAL(viewChanged())));
        QSignalSpy state(&f.vm, &AppViewModel::stateChanged);

        // Six changes that each emit stateChanged but leave every card's view as it was, so no
        // card may emit viewChanged.
        f.vm.setIncludeMic(false);
        f.vm.reportError(QStringLiteral("The meetings file could not be written"));
        f.vm.clearError();
        f.base.store.add(Meeting{}); // not tagged as the sample
        f.vm.setAvailableUpdate(AppUpdate{QStringLiteral("9.9"), QString(), QUrl(QStringLiteral("https://quorvella.app/download"))});
        f.base.model->statusText.clear();
        Q_EMIT f.base.model->statusChanged();

        QVERIFY(state.size() >= 6);
        for (const auto &spy : views)
            QCOMPARE(spy->size(), 0);
    }

    void summaryLinksOpenOnlyWebAndMail()
    {
        HomeFixture f;
        SummaryCard &summary = *f.page.summary();
        summary.openLink(QStringLiteral("https://example.com/a"));
        summary.openLink(QStringLiteral("mailto:team@example.com"));
        summary.openLink(QStringLiteral("javascript:alert(1)"));
        summary.openLink(QStringLiteral("file:///etc/passwd"));
        // Only the https and mailto addresses reach the opener, in the order given; the other two
        // are dropped.
        QCOMPARE(f.opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a")),
                                               QUrl(QStringLiteral("mailto:team@example.com"))}));
    }
};

// Runs under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(HomeCardsTest)
#include "tst_home_cards.moc"
