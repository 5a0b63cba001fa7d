/*
 * Checks MeetingsBackend, which turns a meeting store into a list model of rows, a sorted tag list
 * with its filter model, a selected meeting id and the id the editor should open. Each test fills
 * a StoreFixture, hands its store to a new backend through setStore, and waits with SETTLE before
 * reading anything. It then changes the store through the fixture or through the store's add,
 * remove and mutate. QSignalSpy on the models tells updates made in place or row by row from full
 * resets, and QAbstractItemModelTester, attached before setStore, checks every change the models
 * report.
 */
#include "MeetingsBackend.h"
#include "StoreFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// The list and its tags are worked out beside the window's thread: waits until they show
// the store as it is.
#define SETTLE(backend) QTRY_VERIFY((backend).isSettled())

// Reads TitleRole row by row from the top, so a comparison checks both which meetings are shown
// and their order.
QStringList shownTitles(MeetingListModel *model)
{
    QStringList titles;
    for (int row = 0; row < model->rowCount(); ++row)
        titles.append(model->index(row).data(MeetingListModel::TitleRole).toString());
    return titles;
}

} // namespace

class TestLibraryBackend : public QObject {
    Q_OBJECT
private slots:
    // Fixes the default locale so the month names and order in the date line, checked by prefix
    // below, are the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The opening selection comes from what the store holds when it is set: an empty store gives
    // none, and a meeting added later does not set one either.
    void emptyStoreShowsNothingSelected()
    {
        StoreFixture fixture;
        MeetingsBackend backend;
        backend.setStore(fixture.store.get());
        SETTLE(backend);
        QVERIFY(backend.storeIsEmpty());
        QVERIFY(backend.allTags().isEmpty());
        QVERIFY(backend.editorMeetingId().isEmpty());

        // A meeting that arrives later is listed, not selected.
        fixture.add({makeMeeting("New")});
        SETTLE(backend);
        QCOMPARE(shownTitles(backend.meetings()), QStringList{"New"});
        QVERIFY(backend.selectedId().isEmpty());
        QVERIFY(backend.editorMeetingId().isEmpty());
    }

    void rowsShowTitleDateLineAndFourTags()
    {
        StoreFixture fixture;
        // The first meeting gets six tags and a third argument that later shows after " · " in its
        // date line; the second gets neither, to show the line without it.
        fixture.add({makeMeeting("Six tags", {"a", "b", "c", "d", "e", "f"}, QString("Zoom")), makeMeeting("Plain")});
        MeetingsBackend backend;
        // Attached before setStore, so the first fill from the store is checked against the model
        // rules too.
        QAbstractItemModelTester tester(backend.meetings());
        backend.setStore(fixture.store.get());
        SETTLE(backend);
        const QModelIndex first = backend.meetings()->index(0);
        // A row carries only the first four tags, so "e" and "f" are left off RowTagsRole.
        QCOMPARE(first.data(MeetingListModel::RowTagsRole).toStringList(), (QStringList{"a", "b", "c", "d"}));
        // Only the start and the end of the date line are checked, leaving the part between them
        // free.
        QVERIFY(first.data(MeetingListModel::DateLineRole).toString().startsWith("Mar 5, 2026, "));
        QVERIFY(first.data(MeetingListModel::DateLineRole).toString().endsWith(" · Zoom"));
        // With no third argument the line has no separator at all.
        QVERIFY(!backend.meetings()->index(1).data(MeetingListModel::DateLineRole).toString().contains(u'·'));
        // The store's first meeting is selected when the library opens.
        QVERIFY(first.data(MeetingListModel::SelectedRole).toBool());
        // The selection is held as the text form of the meeting's uuid, as uuidText gives it.
        QCOMPARE(backend.selectedId(), uuidText(fixture.store->meetings().first().id));
        QCOMPARE(backend.editorMeetingId(), backend.selectedId());
    }

    void filterSelectsClearsAndHidesTheSelection()
    {
        StoreFixture fixture;
        fixture.add({makeMeeting("a", {"sales"}), makeMeeting("b", {"Sales"}), makeMeeting("c", {"Retro"})});
        MeetingsBackend backend;
        backend.setStore(fixture.store.get());
        SETTLE(backend);
        // Tags that differ only in case stay separate entries, and come in the order "Retro",
        // "Sales", "sales".
        QCOMPARE(backend.allTags(), (QStringList{"Retro", "Sales", "sales"}));

        // Two selected tags widen the list: a meeting shows if it carries either one, so "b" and
        // "c" are listed while "a", tagged "sales" in lower case, is not.
        backend.toggleTag("Sales");
        backend.toggleTag("Retro");
        SETTLE(backend);
        QCOMPARE(shownTitles(backend.meetings()), (QStringList{"b", "c"}));
        QVERIFY(backend.editorMeetingId().isEmpty()); // "a" stays selected but is hidden
        QCOMPARE(backend.selectedId(), uuidText(fixture.store->meetings().first().id));

        // Toggling a selected tag again deselects it, and selectedTags changes at once, with no
        // SETTLE before the check.
        backend.toggleTag("Retro");
        QCOMPARE(backend.selectedTags(), QStringList{"Sales"});
        // With the filter empty "a" is visible again, so the editor opens the selection it kept
        // all along.
        backend.clearTags();
        SETTLE(backend);
        QCOMPARE(shownTitles(backend.meetings()), (QStringList{"a", "b", "c"}));
        QCOMPARE(backend.editorMeetingId(), backend.selectedId());
    }

    // A selected tag that no meeting carries any more leaves the selection with its chip.
    void removedTagLeavesTheFilter()
    {
        StoreFixture fixture;
        fixture.add({makeMeeting("a", {"Sales"}), makeMeeting("b")});
        MeetingsBackend backend;
        backend.setStore(fixture.store.get());
        // The tag is selected before the first pass has settled, so the filter is already in force
        // when the rows first appear.
        backend.toggleTag("Sales");
        SETTLE(backend);
        QCOMPARE(shownTitles(backend.meetings()), QStringList{"a"});

        const QUuid id = fixture.store->meetings().first().id;
        // Only "a" carried "Sales"; once its tags are cleared the tag leaves allTags and
        // selectedTags together, and "b" is no longer hidden.
        fixture.store->mutate(id, [](Meeting &m) { m.tags.clear(); });
        SETTLE(backend);
        QVERIFY(backend.allTags().isEmpty());
        QVERIFY(backend.selectedTags().isEmpty());
        QCOMPARE(shownTitles(backend.meetings()), (QStringList{"a", "b"}));
    }

    void deletedSelectionShowsThePlaceholder()
    {
        StoreFixture fixture;
        fixture.add({makeMeeting("a"), makeMeeting("b")});
        MeetingsBackend backend;
        backend.setStore(fixture.store.get());
        SETTLE(backend);
        // The first stored meeting is the one selected on opening, so this removes the selection
        // itself.
        fixture.store->remove(fixture.store->meetings().first());
        SETTLE(backend);
        QVERIFY(backend.editorMeetingId().isEmpty());
        QVERIFY(!backend.selectedId().isEmpty());
        // select opens the editor at once, with no SETTLE in between.
        backend.select(uuidText(fixture.store->meetings().first().id));
        QCOMPARE(backend.editorMeetingId(), backend.selectedId());
    }

    // Editing a meeting updates its row in place instead of rebuilding the list.
    void editUpdatesTheRowInPlace()
    {
        StoreFixture fixture;
        fixture.add({makeMeeting("a"), makeMeeting("b")});
        MeetingsBackend backend;
        backend.setStore(fixture.store.get());
        SETTLE(backend);
        // The spies are attached after the first settle, so they count only what the edit below
        // emits.
        QSignalSpy editorChanges(&backend, &MeetingsBackend::editorMeetingIdChanged);
        QSignalSpy resets(backend.meetings(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(backend.meetings(), &QAbstractItemModel::dataChanged);
        // No SETTLE follows: the row's update has already been signalled by the time mutate
        // returns.
        fixture.store->mutate(fixture.store->meetings()[1].id, [](Meeting &m) { m.title = "b2"; });
        QCOMPARE(resets.size(), 0);
        QCOMPARE(editorChanges.size(), 0); // the open editor stays
        QCOMPARE(changes.size(), 1);
        // The first argument of dataChanged is its top-left index, so row 1 names exactly the
        // edited meeting and no other row.
        QCOMPARE(changes.first().first().toModelIndex().row(), 1);
        QCOMPARE(shownTitles(backend.meetings()), (QStringList{"a", "b2"}));
        // What no row shows changes no row.
        fixture.store->mutate(fixture.store->meetings()[1].id, [](Meeting &m) { m.summary = "longer"; });
        QCOMPARE(changes.size(), 1);
        QCOMPARE(resets.size(), 0);
    }

    // A meeting added or deleted, and the file read again, move only the rows they concern:
    // the list is never made anew, which would lay out its rows again and lose its place.
    void storeChangesMoveOnlyTheirRows()
    {
        StoreFixture fixture;
        fixture.add({makeMeeting("a", {"Sales"}), makeMeeting("b"), makeMeeting("c")});
        MeetingsBackend backend;
        QAbstractItemModelTester tester(backend.meetings());
        QAbstractItemModelTester tagTester(backend.tagFilter());
        backend.setStore(fixture.store.get());
        SETTLE(backend);
        // Attached after the first fill, so only the add and the remove below are counted.
        QSignalSpy resets(backend.meetings(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(backend.meetings(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(backend.meetings(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy tagInserts(backend.tagFilter(), &QAbstractItemModel::rowsInserted);
        QSignalSpy tagResets(backend.tagFilter(), &QAbstractItemModel::modelReset);

        // A new meeting takes the top row, ahead of the three already listed.
        fixture.store->add(makeMeeting("new", {"Retro"}));
        SETTLE(backend);
        QCOMPARE(shownTitles(backend.meetings()), (QStringList{"new", "a", "b", "c"}));
        QCOMPARE(inserts.size(), 1);
        // rowsInserted passes parent, first and last; first and last both 0 mean a single row at
        // the top.
        QCOMPARE(inserts.first().at(1).toInt(), 0);
        QCOMPARE(inserts.first().at(2).toInt(), 0);
        QCOMPARE(backend.allTags(), (QStringList{"Retro", "Sales"}));
        // "Retro" is a new tag, inserted as one row, and it sorts ahead of "Sales" into row 0.
        QCOMPARE(tagInserts.size(), 1);
        QCOMPARE(backend.tagFilter()->index(0).data(TagFilterModel::TagRole).toString(), QStringLiteral("Retro"));

        // The store's order is now "new", "a", "b", "c", so index 2 is "b".
        fixture.store->remove(fixture.store->meetings().at(2)); // "b"
        SETTLE(backend);
        QCOMPARE(shownTitles(backend.meetings()), (QStringList{"new", "a", "c"}));
        QCOMPARE(removals.size(), 1);
        // The removal's first row, 2, is where "b" was listed.
        QCOMPARE(removals.first().at(1).toInt(), 2);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(tagResets.size(), 0);

        // The selected chip is marked in the filter's model.
        backend.toggleTag("Sales");
        // The chip's mark changes at once, before SETTLE: row 1 is "Sales" and row 0 "Retro".
        QVERIFY(backend.tagFilter()->index(1).data(TagFilterModel::SelectedRole).toBool());
        QVERIFY(!backend.tagFilter()->index(0).data(TagFilterModel::SelectedRole).toBool());
        SETTLE(backend);
        // With "b" gone and "new" tagged only "Retro", "a" is the one meeting left carrying
        // "Sales".
        QCOMPARE(shownTitles(backend.meetings()), QStringList{"a"});
    }
};

// Builds the application, runs each private slot in order with a fresh set of locals, and needs
// the moc include because the Q_OBJECT class sits in this .cpp.
QTEST_MAIN(TestLibraryBackend)
#include "tst_library_backend.moc"
