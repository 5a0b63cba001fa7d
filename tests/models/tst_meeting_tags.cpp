/*
 * Checks the tag suggestions MeetingTags derives from a meeting's title, summary and transcript,
 * and its fixed list of common tags. The data-driven test puts each row's fields into a fresh
 * Meeting and compares the suggested list exactly, order included.
 */
#include "MeetingTags.h"
#include "MeetingStore.h"

#include <QTest>

class TestMeetingTags : public QObject {
    Q_OBJECT
private slots:
    void suggestions_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("title") << "Sprint planning" << "" << "" << QStringList{} << QStringList{"Planning"};
        // A tag the meeting already holds is not suggested again, even when its case differs from
        // the suggestion.
        QTest::newRow("already tagged, other case") << "Sprint planning" << "" << "" << QStringList{"planning"} << QStringList{};
        // These rows pin an asymmetry: "ux" opening the title yields no tag, while the same words
        // opening the summary or the transcript yield Design.
        QTest::newRow("ux at title start") << "UX sync" << "" << "" << QStringList{} << QStringList{};
        QTest::newRow("ux at summary start") << "" << "UX sync" << "" << QStringList{} << QStringList{"Design"};
        QTest::newRow("ux at transcript start") << "" << "" << "ux" << QStringList{} << QStringList{"Design"};
        QTest::newRow("substring, once") << "" << "" << "debugging the database" << QStringList{} << QStringList{"Engineering"};
        // The expected order follows the order of the tagging rules, not where each word appears:
        // the title's words come first in the text, yet Client leads.
        QTest::newRow("rule order, not text order") << "Demo of the new API" << "" << "our customer" << QStringList{}
                                                    << QStringList{"Client", "Engineering", "Demo"};
        QTest::newRow("empty") << "" << "" << "" << QStringList{} << QStringList{};
        QTest::newRow("unicode lower-casing") << "KICK-OFF ÜBER ALLES" << "" << "" << QStringList{} << QStringList{"Kickoff"};
    }

    void suggestions()
    {
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QString, transcript);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, expected);
        Meeting meeting;
        meeting.title = title;
        meeting.summary = summary;
        meeting.transcript = transcript;
        meeting.tags = tags;
        QCOMPARE(MeetingTags::suggested(meeting), expected);
    }

    void sampleMeetingSuggestsClientAndEngineering()
    {
        // The sample meeting built from an empty argument must suggest exactly these two tags, in
        // this order.
        QCOMPARE(MeetingTags::suggested(sampleMeeting({})), (QStringList{"Client", "Engineering"}));
    }

    void commonTags()
    {
        QCOMPARE(MeetingTags::common().size(), 14);
        QVERIFY(MeetingTags::common().contains("Sync"));
        QVERIFY(!MeetingTags::common().contains("Onboarding"));
    }
};

QTEST_GUILESS_MAIN(TestMeetingTags)
#include "tst_meeting_tags.moc"
