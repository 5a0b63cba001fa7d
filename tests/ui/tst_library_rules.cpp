/*
 * Checks the pure rules behind the meeting library and the tag and attendee editors: listing and
 * filtering by tags, pruning a stale selection, adding and removing tags, offering common tags,
 * accepting attendees and wording the naming hint. The meeting helper builds test meetings with
 * only a title and tags. The titles helper turns a result back into titles in order, so each
 * comparison also checks the order the rules keep. Data-driven cases pair a _data function with
 * the test that fetches its columns.
 */
#include "LibraryRules.h"
#include "MeetingTags.h"
#include "TagRules.h"

#include <QTest>

namespace {

// Only title and tags are set; every other Meeting field keeps its default.
Meeting meeting(const QString &title, QStringList tags)
{
    Meeting m;
    m.title = title;
    m.tags = std::move(tags);
    return m;
}

// Keeps the list order, so filter results are compared in store order.
QStringList titles(const QList<Meeting> &meetings)
{
    QStringList list;
    for (const Meeting &m : meetings)
        list.append(m.title);
    return list;
}

} // namespace

class TestLibraryRules : public QObject {
    Q_OBJECT
private slots:
    void allTagsAreUniqueBySortedIgnoringCase()
    {
        const QList<Meeting> meetings{meeting("a", {"sales", "Retro"}), meeting("b", {"Sales", "alpha", "Retro"}),
                                      meeting("c", {})};
        // Uniqueness is case-sensitive, so "Sales" and "sales" both stay while the second "Retro"
        // goes. Sorting ignores case, which puts "alpha" before "Retro" and "Sales" ahead of
        // "sales".
        QCOMPARE(LibraryRules::allTags(meetings), (QStringList{"alpha", "Retro", "Sales", "sales"}));
        // Meetings with no tags contribute nothing, so here the list is empty.
        QCOMPARE(LibraryRules::allTags({meeting("x", {})}), QStringList{});
    }

    void filter_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("shown");
        // An empty selection filters nothing out.
        QTest::newRow("none selected: all, store order") << QStringList{} << QStringList{"a", "b", "c", "d"};
        // Matching is case-sensitive: "sales" picks a but not b, whose tag is "Sales".
        QTest::newRow("exact case") << QStringList{"sales"} << QStringList{"a"};
        // A meeting passes if it has any selected tag, and results follow the meetings' order, not
        // the selection's.
        QTest::newRow("either of two, store order") << QStringList{"Retro", "sales"} << QStringList{"a", "c"};
        QTest::newRow("a tag nobody has") << QStringList{"Gone"} << QStringList{};
    }

    void filter()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, shown);
        const QList<Meeting> meetings{meeting("a", {"sales"}), meeting("b", {"Sales"}), meeting("c", {"Retro"}),
                                      meeting("d", {})};
        QCOMPARE(titles(LibraryRules::filtered(meetings, QSet<QString>(selected.begin(), selected.end()))), shown);
    }

    void selectionDropsTagsNoMeetingCarries()
    {
        const QList<Meeting> meetings{meeting("a", {"Sales"}), meeting("b", {"Retro"})};
        // Only selected tags that some meeting carries in the exact case survive, so "sales" and
        // "Gone" are dropped.
        QCOMPARE(LibraryRules::pruned({"Sales", "sales", "Gone"}, meetings), QSet<QString>{"Sales"});
        // With no meetings, every selected tag is dropped.
        QCOMPARE(LibraryRules::pruned({"Sales"}, {}), QSet<QString>{});
    }

    void typedTags_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("blanks trimmed") << QStringList{} << " \tSync \t" << QStringList{"Sync"};
        // Only spaces and tabs are expected to go; the trailing newline stays part of the tag.
        QTest::newRow("line breaks kept") << QStringList{} << "Sync\n" << QStringList{"Sync\n"};
        QTest::newRow("same case: nothing") << QStringList{"Sync"} << "Sync" << QStringList{"Sync"};
        // Duplicates are found case-sensitively, so "sync" becomes a second tag beside "Sync".
        QTest::newRow("other case: a second tag") << QStringList{"Sync"} << "sync" << QStringList{"Sync", "sync"};
        QTest::newRow("blank: nothing") << QStringList{"Sync"} << "  " << QStringList{"Sync"};
    }

    void typedTags()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QCOMPARE(TagRules::withTypedTag(tags, typed), expected);
    }

    void proposedAndRemovedTags()
    {
        // Unlike a typed tag, a proposed one is compared ignoring case, so "Sync" is not added
        // beside "sync".
        QCOMPARE(TagRules::withProposedTag({"sync"}, "Sync"), QStringList{"sync"});
        QCOMPARE(TagRules::withProposedTag({"Retro"}, "Sync"), (QStringList{"Retro", "Sync"}));
        // Removal is exact-case and drops every copy: both "Sync" entries go and "sync" stays.
        QCOMPARE(TagRules::without({"Sync", "Retro", "Sync", "sync"}, "Sync"), (QStringList{"Retro", "sync"}));
    }

    void commonTagsLeaveOutAppliedAndSuggested()
    {
        Meeting m = meeting("Sprint planning", {"standup"});
        const QStringList suggested = MeetingTags::suggested(m);
        QVERIFY(suggested.contains("Planning"));
        // "standup" is applied and "Planning" is suggested; both must be left out of the common
        // tags.
        const QStringList common = TagRules::commonOffered(MeetingTags::common(), m.tags, suggested);
        QVERIFY(!common.contains("Standup"));
        QVERIFY(!common.contains("Planning"));
        // The common list keeps its own order, with "1:1" first, and loses exactly those two
        // entries.
        QCOMPARE(common.first(), QStringLiteral("1:1"));
        QCOMPARE(common.size(), MeetingTags::common().size() - 2);
        // Exclusion ignores case against the applied tags, so "sync" removes "Sync", and it also
        // removes suggested tags.
        QCOMPARE(TagRules::commonOffered({"Sync", "Demo"}, {"sync"}, {"Demo"}), QStringList{});
    }

    void attendees_data()
    {
        QTest::addColumn<QStringList>("attendees");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected"); // empty: refused, the field keeps its text
        QTest::newRow("trimmed and appended") << QStringList{"Ann"} << " Bob\t" << QStringList{"Ann", "Bob"};
        // Attendees are compared ignoring case, so "ann" is refused beside "Ann".
        QTest::newRow("same name, other case") << QStringList{"Ann"} << "ann" << QStringList{};
        QTest::newRow("blank") << QStringList{"Ann"} << " \t" << QStringList{};
    }

    void attendees()
    {
        QFETCH(QStringList, attendees);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        // value_or turns a refused entry, which is an empty optional, into the empty list the rows
        // expect.
        QCOMPARE(TagRules::withTypedAttendee(attendees, typed).value_or(QStringList{}), expected);
    }

    void namingHint()
    {
        // Exactly one attendee gives the 1:1 wording with that name; none or two give the general
        // text.
        QCOMPARE(TagRules::namingHint({"Ann"}),
                 QStringLiteral("1:1 call — transcript lines from the other side are labeled Ann."));
        const QString general = "Add who was on the call. In a 1:1, the other side of the transcript gets their name.";
        QCOMPARE(TagRules::namingHint({}), general);
        QCOMPARE(TagRules::namingHint({"Ann", "Bob"}), general);
    }
};

QTEST_MAIN(TestLibraryRules)
#include "tst_library_rules.moc"
