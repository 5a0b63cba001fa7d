#include "MeetingEditorBackend.h"
#include "StoreFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

ExtractedTask task(const QString &title, bool pushed = false)
{
    ExtractedTask t;
    t.title = title;
    t.pushed = pushed;
    return t;
}

const Meeting &stored(StoreFixture &fixture, const QUuid &id)
{
    for (const Meeting &m : fixture.store->meetings())
        if (m.id == id)
            return m;
    qFatal("no stored meeting");
}

} // namespace

class TestMeetingEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<MeetingEditorBackend> editor;
    QUuid id;

private slots:
    void init()
    {
        fixture = std::make_unique<StoreFixture>();
        Meeting m = makeMeeting("Weekly sync", {"Sync"});
        m.transcript = "[00:01] You: We should plan the sprint";
        fixture->add({m, makeMeeting("Other")});
        id = m.id;
        editor = std::make_unique<MeetingEditorBackend>();
        editor->setStore(fixture->store.get());
        editor->setMeetingId(uuidText(id));
    }

    // An edit writes its own field by id; what the store got meanwhile stays.
    void editKeepsConcurrentStoreChanges()
    {
        fixture->store->mutate(id, [](Meeting &m) {
            m.summary = "**Decided**";
            m.tasks = QList<ExtractedTask>{task("Ship it", true)};
        });
        QCOMPARE(editor->summary(), QStringLiteral("**Decided**"));
        QCOMPARE(editor->tasksHeading(), QStringLiteral("Tasks (1)"));

        editor->setTitle("Renamed");
        editor->setNewTag("Retro");
        editor->addTag();
        const Meeting &m = stored(*fixture, id);
        QCOMPARE(m.title, QStringLiteral("Renamed"));
        QCOMPARE(m.tags, (QStringList{"Sync", "Retro"}));
        QCOMPARE(m.summary, QStringLiteral("**Decided**"));
        QVERIFY(m.tasks->first().pushed);
        QCOMPARE(fixture->store->meetings()[1].title, QStringLiteral("Other"));
    }

    void workspaceReloadIsPickedUp()
    {
        Meeting changed = stored(*fixture, id);
        changed.attendees = {"Ann"};
        fixture->store->update(changed);
        QCOMPARE(editor->attendees(), QStringList{"Ann"});
        QCOMPARE(editor->namingHint(),
                 QStringLiteral("1:1 call — transcript lines from the other side are labeled Ann."));
    }

    void tagsAndProposals()
    {
        QVERIFY(editor->suggestedTags().contains("Planning"));
        QVERIFY(!editor->commonTags().contains("Planning"));
        QVERIFY(!editor->commonTags().contains("Sync"));
        editor->applyTag("Planning");
        QVERIFY(!editor->suggestedTags().contains("Planning"));
        QCOMPARE(editor->tags(), (QStringList{"Sync", "Planning"}));
        editor->applyTag("sync"); // applied already, in another case
        editor->removeTag("Sync");
        QCOMPARE(stored(*fixture, id).tags, QStringList{"Planning"});
        QVERIFY(editor->commonTags().contains("Sync"));

        editor->setNewTag("  ");
        editor->addTag();
        QCOMPARE(editor->newTag(), QString());
        QCOMPARE(editor->tags(), QStringList{"Planning"});
    }

    void attendees()
    {
        editor->setNewAttendee(" Ann ");
        editor->addAttendee();
        QCOMPARE(editor->newAttendee(), QString());
        editor->setNewAttendee("ann");
        editor->addAttendee();
        QCOMPARE(editor->newAttendee(), QStringLiteral("ann")); // refused: the field keeps its text
        fixture->store->mutate(id, [](Meeting &m) { m.attendees.append("Ann"); });
        editor->removeAttendee("Ann");
        QCOMPARE(stored(*fixture, id).attendees, QStringList{});
    }

    void transcriptAndHeadings()
    {
        QCOMPARE(editor->transcriptText(), QStringLiteral("[00:01] You: We should plan the sprint"));
        QCOMPARE(editor->tasksHeading(), QString());
        fixture->store->mutate(id, [](Meeting &m) {
            m.transcript.clear();
            m.tasks = QList<ExtractedTask>{};
        });
        QCOMPARE(editor->transcriptText(), QStringLiteral("—"));
        QCOMPARE(editor->tasksHeading(), QString());
        QVERIFY(!editor->hasPlatform());
    }

    void deleteAndEditsAfterwards()
    {
        QSignalSpy changes(fixture->store.get(), &MeetingStore::meetingsChanged);
        editor->deleteMeeting();
        QCOMPARE(fixture->store->meetings().size(), 1);
        QVERIFY(!editor->exists());
        QCOMPARE(editor->title(), QStringLiteral("Weekly sync")); // the last seen copy stays shown
        editor->setTitle("Too late");
        QCOMPARE(changes.size(), 1);
        QCOMPARE(fixture->store->meetings().size(), 1);
    }
};

QTEST_MAIN(TestMeetingEditor)
#include "tst_library_editor.moc"
