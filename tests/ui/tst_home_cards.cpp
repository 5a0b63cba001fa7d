// The Home cards over the real coordinator and fakes of the services it drives.

#include "HomeFixture.h"
#include "InlineMarkdown.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardPaths>

using Phase = AppViewModel::Phase;
using namespace std::chrono_literals;

namespace {

QVariant role(const QAbstractItemModel &model, int row, const char *name)
{
    const QHash<int, QByteArray> names = model.roleNames();
    return model.data(model.index(row, 0), names.key(name));
}

// Records, stops and waits for the fake transcript to arrive.
void recordAndTranscribe(HomeFixture &f)
{
    f.page.record()->toggleRecording();
    QTRY_COMPARE(f.vm.phase(), Phase::Recording);
    f.page.record()->toggleRecording();
    QTRY_COMPARE(f.vm.phase(), Phase::Ready);
    QVERIFY(f.vm.hasTranscript());
}

} // namespace

class HomeCardsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void recordCardFollowsTheRecordingRoad()
    {
        HomeFixture f;
        RecordCard &card = *f.page.record();
        QVERIFY(!card.view().recordEnabled);
        card.toggleRecording(); // Ctrl+R before the model is ready does nothing
        QCOMPARE(f.base.recorder.starts, 0);

        QSignalSpy views(&card, &RecordCard::viewChanged);
        f.prepareModel();
        QVERIFY(!views.isEmpty());
        QCOMPARE(card.view().modelText, "On-device transcription ready");
        QVERIFY(card.view().recordEnabled);

        f.base.calls.trusted = false;
        card.toggleRecording();
        QTRY_COMPARE(card.view().recordTitle, "Stop & transcribe");
        QCOMPARE(card.view().pillMode, HomeCards::PillMode::Live);
        QVERIFY(!card.view().micEnabled);
        QVERIFY(card.view().speakerLineVisible);
        QVERIFY(!card.view().speakerTrusted);
        card.requestAccessibility();
        QCOMPARE(f.accessibilityAsks, 1);

        f.base.recorder.stopGate.closed = true;
        card.toggleRecording();
        QTRY_VERIFY(f.base.recorder.stopGate.waiting == 1);
        f.base.transcriber.gate.closed = true;
        f.base.recorder.stopGate.open();
        QTRY_COMPARE(card.view().recordTitle, "Cancel transcription");
        QVERIFY(card.view().recordEnabled);
        QVERIFY(card.view().progressVisible);
        QVERIFY(card.view().micEnabled);
        f.base.transcriber.gate.open();
        QTRY_COMPARE(card.view().recordTitle, "Start recording");
        QCOMPARE(card.view().pillMode, HomeCards::PillMode::Quiet);
        QCOMPARE(card.view().pillText, f.vm.statusText());
    }

    // Access granted in the desktop's settings shows at the card's next refresh, announced by
    // the coordinator.
    void accessibilityIsReadAgainWhenTheCardRefreshes()
    {
        HomeFixture f;
        RecordCard &card = *f.page.record();
        QVERIFY(!card.view().speakerTrusted);
        QSignalSpy announced(&f.vm, &AppViewModel::canDiarizeChanged);
        f.base.calls.trusted = true;
        f.vm.setAutoMode(false);
        QTRY_VERIFY(card.view().speakerTrusted);
        QCOMPARE(announced.size(), 1);
        QVERIFY(f.vm.canDiarize());
    }

    void modelFailureShowsWhyAndTriesAgain()
    {
        HomeFixture f;
        f.vm.configure(f.base.config);
        RecordCard &card = *f.page.record();
        f.failModelSetup(QStringLiteral("Host hub.test not found"));
        QVERIFY(card.view().modelFailed);
        QCOMPARE(card.view().modelText, "Couldn't set up transcription: Host hub.test not found");
        QVERIFY(!card.view().recordEnabled);
        QVERIFY(card.view().recordTooltip.contains(QStringLiteral("try again")));

        const QStringList before = f.base.transcriber.prepared;
        card.retryModelSetup();
        QCOMPARE(f.base.transcriber.prepared, before + QStringList{AppViewModel::modelName(f.base.config.accuracyLevel(), "large-v3")});

        f.prepareModel();
        QVERIFY(!card.view().modelFailed);
        QCOMPARE(card.view().modelText, "On-device transcription ready");
        card.retryModelSetup(); // nothing to try again
        QCOMPARE(f.base.transcriber.prepared.size(), before.size() + 1);
    }

    void speakerLineNamesTheActiveSpeakerWhenTrusted()
    {
        HomeFixture f;
        f.prepareModel();
        f.base.calls.trusted = true;
        f.page.record()->toggleRecording();
        QTRY_COMPARE(f.vm.phase(), Phase::Recording);
        QCOMPARE(f.page.record()->view().speakerText, "Listening for the active speaker…");
        QVERIFY(f.base.calls.report);
        f.base.calls.report(QStringLiteral("Dana"));
        QCOMPARE(f.page.record()->view().speakerText, "Speaking: Dana");
    }

    void recordingNoticeIsCopiedAndItsConfirmationResets()
    {
        HomeFixture f;
        RecordCard &card = *f.page.record();
        card.setNoticeResetDelay(30ms);
        card.copyRecordingNotice();
        QCOMPARE(f.clipboard.text(), RecordCard::recordingNotice(UpdateChecker::configuredSite()));
        QVERIFY(f.clipboard.text().startsWith(u"Heads up — I'm taking notes on this call with Quorvella AI."));
        QCOMPARE(card.view().noticeTitle, "Notice copied — paste in chat");
        QTRY_COMPARE(card.view().noticeTitle, "Recording notice");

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
        QAbstractItemModelTester tester(card.rows());
        QVERIFY(!card.view().hasRows);
        QVERIFY(!f.page.summary()->view().visible);

        recordAndTranscribe(f);
        QVERIFY(card.view().hasRows);
        QVERIFY(card.view().extractEnabled);
        QVERIFY(f.page.summary()->view().visible);
        const TranscriptRows &rows = *card.rows();
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(role(rows, 0, "displayName"), "Mira");
        QCOMPARE(role(rows, 0, "initial"), "M");
        QCOMPARE(role(rows, 0, "isSelf"), true);
        QCOMPARE(role(rows, 1, "displayName"), "Call");
        QCOMPARE(role(rows, 1, "lineHtml"), "<span style=\"font-weight:600\">Call</span>&nbsp; Hi, ship the release");

        // A meeting with one other attendee names the call's lines after that attendee.
        QSignalSpy changes(card.rows(), &QAbstractItemModel::dataChanged);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        CalendarEvent event;
        event.start = now.addSecs(-300);
        event.end = now.addSecs(1800);
        event.url = QUrl(QStringLiteral("https://zoom.us/j/123"));
        event.attendees = {QStringLiteral("mira"), QStringLiteral("Jonas Berg"), std::nullopt};
        f.base.calendar.allEvents = {event};
        f.base.detector.start();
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
        QCOMPARE(summary.view().summaryHtml, InlineMarkdown::toStyledText(f.vm.summary()));

        TaskQueueCard &queue = *f.page.queue();
        QCOMPARE(queue.view().body, HomeCards::QueueBody::Explainer);
        f.page.transcript()->extractTasks();
        QTRY_COMPARE(queue.view().body, HomeCards::QueueBody::Tasks);
        QCOMPARE(queue.view().countText, "2 tasks");

        f.page.transcript()->addTask(f.vm.transcriptValue().segments.at(1).id());
        QCOMPARE(queue.view().countText, "3 tasks");
        QCOMPARE(role(*queue.cards(), 0, "sourceText"), "00:06, spoken by Call");

        for (const ExtractedTask &task : f.vm.taskList())
            queue.deleteTask(uuidText(task.id));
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
        queue.chooseTracker(1);
        QCOMPARE(f.vm.ticketSystem(), TicketSystem::linear);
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
        QCOMPARE(role(*queue.cards(), 0, "ticketLink"), "https://tracker.test/ENG-7");
        queue.openTicket(id);
        QCOMPARE(f.opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://tracker.test/ENG-7"))});

        queue.chooseTracker(0);
        QCOMPARE(f.vm.ticketSystem(), std::nullopt);
        QTRY_VERIFY(!queue.view().projectEnabled);
        QCOMPARE(queue.view().projectTitle, "Project");
    }

    void summaryLinksOpenOnlyWebAndMail()
    {
        HomeFixture f;
        SummaryCard &summary = *f.page.summary();
        summary.openLink(QStringLiteral("https://example.com/a"));
        summary.openLink(QStringLiteral("mailto:team@example.com"));
        summary.openLink(QStringLiteral("javascript:alert(1)"));
        summary.openLink(QStringLiteral("file:///etc/passwd"));
        QCOMPARE(f.opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a")),
                                               QUrl(QStringLiteral("mailto:team@example.com"))}));
    }
};

QTEST_GUILESS_MAIN(HomeCardsTest)
#include "tst_home_cards.moc"
