/*
 * Checks MeetingEditorBackend, the object behind one meeting's editor, against a
 * CoordinatorFixture that supplies a store, a vm, and fakes in fixture->model and fixture->tickets
 * whose gate holds back their replies while closed. init stores "Other" and "Weekly sync", points
 * a new editor at the latter by id through setVm and setMeetingId, and waits for its transcript
 * text. Tests change the meeting either through the editor or behind it with store.mutate, then
 * read both the editor and the stored copy. A closed gate keeps a summary, an extraction or a push
 * in flight while other edits, a delete or the editor's own destruction happen.
 */
#include "CoordinatorFakes.h"
#include "ExportBackend.h"
#include "MeetingEditorBackend.h"
#include "OpenFiles.h"
#include "StoreFixture.h"

#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Sets only the title and the pushed flag; every other field is left as ExtractedTask
// default-constructs it.
ExtractedTask task(const QString &title, bool pushed = false)
{
    ExtractedTask t;
    t.title = title;
    t.pushed = pushed;
    return t;
}

// Reads the store's copy by id, not the editor's, so each test can tell what was written from what
// is shown.
const Meeting &stored(CoordinatorFixture &fixture, const QUuid &id)
{
    for (const Meeting &m : fixture.store.meetings())
        if (m.id == id)
            return m;
    // qFatal ends the whole run rather than failing one test, so this is only called for ids still
    // stored.
    qFatal("no stored meeting");
}


} // namespace

class TestMeetingEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<CoordinatorFixture> fixture;
    // Reset before the fixture in cleanup, since it was given a pointer to the fixture's vm.
    std::unique_ptr<MeetingEditorBackend> editor;
    QUuid id;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        fixture = std::make_unique<CoordinatorFixture>();
        Meeting m = makeMeeting("Weekly sync", {"Sync"});
        m.transcript = "[00:01] You: We should plan the sprint\n[00:04] Call: Agreed";
        // The store puts each new meeting first, so "Weekly sync" ends at index 0 and "Other" at
        // index 1, which later tests rely on.
        fixture->store.add(makeMeeting("Other"));
        fixture->store.add(m);
        id = m.id;
        editor = std::make_unique<MeetingEditorBackend>();
        editor->setVm(&fixture->vm);
        // setVm comes first so the editor has its source before it is told which meeting to show.
        editor->setMeetingId(uuidText(id));
        // The transcript is read and laid out beside the window's thread.
        QTRY_VERIFY(!editor->transcriptText().isEmpty());
    }

    void cleanup()
    {
        editor.reset();
        fixture.reset();
    }

    // An edit writes its own field by id; what the store got meanwhile stays.
    void editKeepsConcurrentStoreChanges()
    {
        // The store is changed behind the editor, which shows the change right away with no wait.
        fixture->store.mutate(id, [](Meeting &m) {
            m.summary = "**Decided**";
            m.tasks = QList<ExtractedTask>{task("Ship it", true)};
        });
        QCOMPARE(editor->summary(), QStringLiteral("**Decided**"));
        QCOMPARE(editor->tasksHeading(), QStringLiteral("Tasks (1)"));

        // Each setter writes only its own field by id, so the summary and the pushed task set
        // above survive, and "Other" is untouched.
        editor->setTitle("Renamed");
        editor->setNewTag("Retro");
        editor->addTag();
        const Meeting &m = stored(*fixture, id);
        QCOMPARE(m.title, QStringLiteral("Renamed"));
        QCOMPARE(m.tags, (QStringList{"Sync", "Retro"}));
        QCOMPARE(m.summary, QStringLiteral("**Decided**"));
        QVERIFY(m.tasks->first().pushed);
        QCOMPARE(fixture->store.meetings()[1].title, QStringLiteral("Other"));
    }

    // No vm.configure here: the button still reads as usable, but both actions leave the summary
    // empty and the tasks unset.
    void actionsNeedAConfiguredCoordinator()
    {
        QVERIFY(editor->canSummarize());
        QCOMPARE(editor->summarizeLabel(), QStringLiteral("Summarize"));
        QCoro::waitFor(editor->runSummarize());
        QCoro::waitFor(editor->runExtract());
        QCOMPARE(editor->summary(), QString());
        // tasks is unset rather than an empty list, which the test tells apart with a plain truth
        // check.
        QVERIFY(!stored(*fixture, id).tasks);
    }

    // The summary is stored by id: an edit made meanwhile stays, and so does the summary when
    // the editor is closed before it arrives.
    void summaryIsStoredById()
    {
        // With the fixture's config the actions reach the model fake; the closed gate keeps the
        // summary in flight.
        fixture->vm.configure(fixture->config);
        fixture->model->gate.closed = true;
        editor->summarize();
        QVERIFY(editor->isSummarizing());
        QVERIFY(!editor->canSummarize());
        QVERIFY(editor->canExtract()); // each button waits only for its own action
        editor->setTitle("Renamed meanwhile");
        fixture->model->gate.open();
        QTRY_VERIFY(!editor->isSummarizing());
        // The fake's summary lands in the store while the title edited meanwhile is kept alongside
        // it.
        QCOMPARE(stored(*fixture, id).summary, QStringLiteral("## Summary\nShip it."));
        QCOMPARE(stored(*fixture, id).title, QStringLiteral("Renamed meanwhile"));
        // Once a summary is stored the button reads "Re-summarize".
        QCOMPARE(editor->summarizeLabel(), QStringLiteral("Re-summarize"));

        // Cleared so the second run's result can be seen arriving after the editor is gone.
        fixture->store.mutate(id, [](Meeting &m) { m.summary.clear(); });
        fixture->model->gate.closed = true;
        editor->summarize();
        editor.reset(); // the user moved to another meeting
        fixture->model->gate.open();
        // The reply comes after the editor is destroyed and is still written to the meeting by id;
        // QTRY waits for it.
        QTRY_COMPARE(stored(*fixture, id).summary, QStringLiteral("## Summary\nShip it."));
    }

    void extractionReplacesTheTasks()
    {
        fixture->vm.configure(fixture->config);
        // The stored "Old" task is marked pushed, yet extraction replaces the whole list with the
        // two from the fake.
        fixture->store.mutate(id, [](Meeting &m) { m.tasks = QList<ExtractedTask>{task("Old", true)}; });
        fixture->model->gate.closed = true;
        editor->extract();
        QVERIFY(editor->isExtracting());
        editor->setNewTag("Retro");
        editor->addTag();
        fixture->model->gate.open();
        QTRY_VERIFY(!editor->isExtracting());
        // Two tasks come back and the heading counts them; the tag added while extracting stays in
        // the store.
        QCOMPARE(editor->tasks()->rowCount(), 2);
        QCOMPARE(editor->tasks()->index(0).data(MeetingTaskModel::TitleRole).toString(), QStringLiteral("Ship the release"));
        QCOMPARE(editor->tasksHeading(), QStringLiteral("Tasks (2)"));
        QCOMPARE(stored(*fixture, id).tags, (QStringList{"Sync", "Retro"}));
    }

    void pushMarksTheStoredTaskOnce()
    {
        fixture->vm.configure(fixture->config);
        const ExtractedTask pending = task("Ship it");
        fixture->store.mutate(id, [&](Meeting &m) { m.tasks = QList<ExtractedTask>{pending}; });
        // With no ticket system chosen the label is generic; after setTicketSystem it names the
        // system through label().
        QCOMPARE(editor->pushLabel(), QStringLiteral("Push to tracker"));
        fixture->vm.setTicketSystem(TicketSystem::todoist);
        QCOMPARE(editor->pushLabel(), QStringLiteral("Push to ") + label(TicketSystem::todoist));

        fixture->tickets->gate.closed = true;
        editor->push(uuidText(pending.id));
        // The row shows the push as running while the tickets gate holds it.
        QTRY_VERIFY(editor->tasks()->index(0).data(MeetingTaskModel::IsPushingRole).toBool());
        editor->push(uuidText(pending.id)); // a second click while the first push runs
        fixture->tickets->gate.open();
        QTRY_VERIFY(editor->tasks()->index(0).data(MeetingTaskModel::PushedRole).toBool());
        // One draft only: the second click sent nothing while the first push was running.
        QCOMPARE(fixture->tickets->drafts.size(), 1);
        QVERIFY(!editor->tasks()->index(0).data(MeetingTaskModel::IsPushingRole).toBool());
        // The URL from the tickets fake is written onto the stored task.
        QCOMPARE(stored(*fixture, id).tasks->first().pushedURL, QString("https://tracker.test/ENG-7"));
    }

    void pushWhoseMeetingWasDeleted()
    {
        fixture->vm.configure(fixture->config);
        fixture->vm.setTicketSystem(TicketSystem::todoist);
        const ExtractedTask pending = task("Ship it");
        fixture->store.mutate(id, [&](Meeting &m) { m.tasks = QList<ExtractedTask>{pending}; });
        fixture->tickets->gate.closed = true;
        editor->push(uuidText(pending.id));
        // The meeting is deleted while its push is held. The push still reaches the fake, and the
        // vm's pushing flag clears. Only "Other" stays stored, and the editor's row is not marked
        // pushed.
        editor->deleteMeeting();
        fixture->tickets->gate.open();
        QTRY_COMPARE(fixture->tickets->drafts.size(), 1);
        QTRY_VERIFY(!fixture->vm.isPushingMeetingTask(pending.id));
        QCOMPARE(fixture->store.meetings().size(), 1);
        QVERIFY(!editor->exists());
        QVERIFY(!editor->tasks()->index(0).data(MeetingTaskModel::PushedRole).toBool());
    }

    void workspaceReloadIsPickedUp()
    {
        // With a single attendee the hint names them as the other side of a one-to-one call.
        fixture->store.mutate(id, [](Meeting &m) { m.attendees = {"Ann"}; });
        QCOMPARE(editor->attendees(), QStringList{"Ann"});
        QCOMPARE(editor->namingHint(),
                 QStringLiteral("1:1 call — transcript lines from the other side are labeled Ann."));
    }

    // The editor follows the store to the file as written after a save, and the version of
    // the file the save replaced is let go, also with the export sheet opened on the meeting.
    void aSaveLeavesNoOldFileOpen()
    {
        // Written first, so meetings.json exists before it is replaced.
        fixture->store.flush();
        QList<Meeting> outside = fixture->store.meetings();
        for (Meeting &m : outside)
            m.transcript = m.transcript.inMemory(); // the test's own copy holds no file open
        outside[1].summary = QStringLiteral("summed up elsewhere");
        // QSaveFile writes a temporary file and commit renames it over meetings.json, replacing
        // the file as another program writing it would.
        QSaveFile replaced(fixture->store.folderPath() + QStringLiteral("/meetings.json"));
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.write(encodeMeetings(outside));
        QVERIFY(replaced.commit());
        // The store notices the new file and reloads by itself, hence the wait.
        QTRY_COMPARE(fixture->store.meetings(), outside);
        // After the reload the transcript is backed by the file again, both in the store and in
        // the editor's copy.
        QTRY_VERIFY(stored(*fixture, id).transcript.inFile());
        QTRY_VERIFY(editor->meeting().transcript.inFile());
        // The exporter reads the meeting, transcript included, through the editor, so it is one
        // more holder of that transcript.
        ExportBackend exporter;
        exporter.setSource(editor.get());
        exporter.setIncludeTranscript(true);

        // A change and a flush replace the file once more; afterwards no deleted file may still be
        // open.
        fixture->store.mutate(outside[1].id, [](Meeting &m) { m.title = QStringLiteral("Other, retitled"); });
        fixture->store.flush();
        QTRY_COMPARE(deletedFilesOpen(), QStringList());
        // The transcript stays readable through both the editor and the exporter after the swap.
        QCOMPARE(editor->transcriptText(), QStringLiteral("[00:01] You: We should plan the sprint\n[00:04] Call: Agreed"));
        QVERIFY(exporter.markdown().contains(QStringLiteral("We should plan the sprint")));
    }

    void tagsAndProposals()
    {
        // "Planning" is proposed but not offered among the common tags, and neither is "Sync",
        // which is already applied.
        QVERIFY(editor->suggestedTags().contains("Planning"));
        QVERIFY(!editor->commonTags().contains("Planning"));
        QVERIFY(!editor->commonTags().contains("Sync"));
        // Applying a proposal moves it from the suggestions to the end of the tags.
        editor->applyTag("Planning");
        QVERIFY(!editor->suggestedTags().contains("Planning"));
        QCOMPARE(editor->tags(), (QStringList{"Sync", "Planning"}));
        editor->applyTag("sync"); // applied already, in another case
        // Once removed, "Sync" is offered again among the common tags.
        editor->removeTag("Sync");
        QCOMPARE(stored(*fixture, id).tags, QStringList{"Planning"});
        QVERIFY(editor->commonTags().contains("Sync"));
        // The summary, the transcript and the title are each searched again when they change.
        QVERIFY(!editor->suggestedTags().contains("Design"));
        fixture->store.mutate(id, [](Meeting &m) { m.summary = QStringLiteral("Go over the Figma mockups"); });
        QTRY_VERIFY(editor->suggestedTags().contains("Design"));
        fixture->store.mutate(id, [](Meeting &m) { m.transcript = m.transcript.toString() + QStringLiteral("\n[00:09] Call: The customer agreed"); });
        QTRY_VERIFY(editor->suggestedTags().contains("Client"));
        QVERIFY(!editor->suggestedTags().contains("Demo"));
        editor->setTitle(QStringLiteral("Demo day"));
        // All three proposals from the summary, the transcript and the title are now listed.
        QCOMPARE(editor->suggestedTags(), (QStringList{"Client", "Design", "Demo"}));

        // A blank tag is refused, yet unlike a refused attendee the field is emptied.
        editor->setNewTag("  ");
        editor->addTag();
        QCOMPARE(editor->newTag(), QString());
        QCOMPARE(editor->tags(), QStringList{"Planning"});
    }

    void attendees()
    {
        // The name is trimmed and then taken, so "ann" below counts as the same name in another
        // case.
        editor->setNewAttendee(" Ann ");
        editor->addAttendee();
        QCOMPARE(editor->newAttendee(), QString());
        editor->setNewAttendee("ann");
        editor->addAttendee();
        QCOMPARE(editor->newAttendee(), QStringLiteral("ann")); // refused: the field keeps its text
        // A second "Ann" is put in behind the editor; removeAttendee takes out both, leaving the
        // list empty.
        fixture->store.mutate(id, [](Meeting &m) { m.attendees.append("Ann"); });
        editor->removeAttendee("Ann");
        QCOMPARE(stored(*fixture, id).attendees, QStringList{});
    }

    void transcriptAndHeadings()
    {
        QCOMPARE(editor->transcriptText(), QStringLiteral("[00:01] You: We should plan the sprint\n[00:04] Call: Agreed"));
        // With one attendee, the "Call" line is relabelled with their name, which QTRY waits for.
        editor->setNewAttendee("Ann");
        editor->addAttendee();
        QTRY_COMPARE(editor->transcriptText(), QStringLiteral("[00:01] You: We should plan the sprint\n[00:04] Ann: Agreed"));
        // The lines the editor shows, and the text between two places in them in either order,
        // places past a line's end or the last line taken as those ends.
        const TranscriptLineModel &lines = *editor->transcriptLines();
        QCOMPARE(lines.rowCount(), 2);
        QCOMPARE(lines.index(1).data(TranscriptLineModel::LineTextRole).toString(), QStringLiteral("[00:04] Ann: Agreed"));
        QCOMPARE(lines.textBetween(1, 5, 0, 32), QStringLiteral("sprint\n[00:0"));
        QCOMPARE(lines.textBetween(0, 8, 0, 11), QStringLiteral("You"));
        QCOMPARE(lines.textBetween(1, 13, 7, 99), QStringLiteral("Agreed"));
        // A double-click's word: inside it, on its right edge, past the line's end, and a gap.
        QCOMPARE(lines.wordAt(0, 25), (QList<int>{23, 27})); // "plan"
        // Column 22 is just past "should", which spans 16 to 22, so the word on its left is taken.
        QCOMPARE(lines.wordAt(0, 22), (QList<int>{16, 22})); // "should"
        QCOMPARE(lines.wordAt(1, 99), (QList<int>{13, 19})); // "Agreed"
        // Column 12 is the space after "Ann:", so the span is the gap itself, one character wide.
        QCOMPARE(lines.wordAt(1, 12), (QList<int>{12, 13}));
        // The heading stays empty while tasks are unset, and it stays so for an empty list too.
        QCOMPARE(editor->tasksHeading(), QString());
        fixture->store.mutate(id, [](Meeting &m) {
            m.transcript.clear();
            m.tasks = QList<ExtractedTask>{};
        });
        // An empty transcript is shown as a dash.
        QTRY_COMPARE(editor->transcriptText(), QStringLiteral("—"));
        QCOMPARE(editor->tasksHeading(), QString());
        // This meeting was made without the third argument, so it has no platform.
        QVERIFY(!editor->hasPlatform());
    }

    void deleteAndEditsAfterwards()
    {
        // Counts every change the store announces from here on.
        QSignalSpy changes(&fixture->store, &MeetingStore::meetingsChanged);
        editor->deleteMeeting();
        QCOMPARE(fixture->store.meetings().size(), 1);
        QVERIFY(!editor->exists());
        QCOMPARE(editor->title(), QStringLiteral("Weekly sync")); // the last seen copy stays shown
        editor->setTitle("Too late");
        // The delete is the only change: an edit after it writes nothing and adds no meeting.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(fixture->store.meetings().size(), 1);
    }
};

// Builds the application and runs each private slot, with init and cleanup around each one.
QTEST_MAIN(TestMeetingEditor)
#include "tst_library_editor.moc"
