#include "MeetingsBackend.h"
#include "StoreFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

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
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void emptyStoreShowsNothingSelected()
    {
        StoreFixture fixture;
        MeetingsBackend backend;
        backend.setStore(fixture.store.get());
        QVERIFY(backend.storeIsEmpty());
        QVERIFY(backend.allTags().isEmpty());
        QVERIFY(backend.editorMeetingId().isEmpty());

        // A meeting that arrives later is listed, not selected.
        fixture.add({makeMeeting("New")});
        QCOMPARE(shownTitles(backend.meetings()), QStringList{"New"});
        QVERIFY(backend.selectedId().isEmpty());
        QVERIFY(backend.editorMeetingId().isEmpty());
    }

    void rowsShowTitleDateLineAndFourTags()
    {
        StoreFixture fixture;
        fixture.add({makeMeeting("Six tags", {"a", "b", "c", "d", "e", "f"}, QString("Zoom")), makeMeeting("Plain")});
        MeetingsBackend backend;
        QAbstractItemModelTester tester(backend.meetings());
        backend.setStore(fixture.store.get());
        const QModelIndex first = backend.meetings()->index(0);
        QCOMPARE(first.data(MeetingListModel::RowTagsRole).toStringList(), (QStringList{"a", "b", "c", "d"}));
        QVERIFY(first.data(MeetingListModel::DateLineRole).toString().startsWith("Mar 5, 2026, "));
        QVERIFY(first.data(MeetingListModel::DateLineRole).toString().endsWith(" · Zoom"));
        QVERIFY(!backend.meetings()->index(1).data(MeetingListModel::DateLineRole).toString().contains(u'·'));
        // The store's first meeting is selected when the library opens.
        QVERIFY(first.data(MeetingListModel::SelectedRole).toBool());
        QCOMPARE(backend.selectedId(), uuidText(fixture.store->meetings().first().id));
        QCOMPARE(backend.editorMeetingId(), backend.selectedId());
    }

    void filterSelectsClearsAndHidesTheSelection()
    {
        StoreFixture fixture;
        fixture.add({makeMeeting("a", {"sales"}), makeMeeting("b", {"Sales"}), makeMeeting("c", {"Retro"})});
        MeetingsBackend backend;
        backend.setStore(fixture.store.get());
        QCOMPARE(backend.allTags(), (QStringList{"Retro", "Sales", "sales"}));

        backend.toggleTag("Sales");
        backend.toggleTag("Retro");
        QCOMPARE(shownTitles(backend.meetings()), (QStringList{"b", "c"}));
        QVERIFY(backend.editorMeetingId().isEmpty()); // "a" stays selected but is hidden
        QCOMPARE(backend.selectedId(), uuidText(fixture.store->meetings().first().id));

        backend.toggleTag("Retro");
        QCOMPARE(backend.selectedTags(), QStringList{"Sales"});
        backend.clearTags();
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
        backend.toggleTag("Sales");
        QCOMPARE(shownTitles(backend.meetings()), QStringList{"a"});

        const QUuid id = fixture.store->meetings().first().id;
        fixture.store->mutate(id, [](Meeting &m) { m.tags.clear(); });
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
        fixture.store->remove(fixture.store->meetings().first());
        QVERIFY(backend.editorMeetingId().isEmpty());
        QVERIFY(!backend.selectedId().isEmpty());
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
        QSignalSpy editorChanges(&backend, &MeetingsBackend::editorMeetingIdChanged);
        QSignalSpy resets(backend.meetings(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(backend.meetings(), &QAbstractItemModel::dataChanged);
        fixture.store->mutate(fixture.store->meetings()[1].id, [](Meeting &m) { m.title = "b2"; });
        QCOMPARE(resets.size(), 0);
        QCOMPARE(editorChanges.size(), 0); // the open editor stays
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toModelIndex().row(), 1);
        QCOMPARE(shownTitles(backend.meetings()), (QStringList{"a", "b2"}));
        // What no row shows changes no row.
        fixture.store->mutate(fixture.store->meetings()[1].id, [](Meeting &m) { m.summary = "longer"; });
        QCOMPARE(changes.size(), 1);
        QCOMPARE(resets.size(), 0);
    }
};

QTEST_MAIN(TestLibraryBackend)
#include "tst_library_backend.moc"
