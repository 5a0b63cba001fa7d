/*
 * Checks the JSON record format of meetings and tasks: decoding a fixture file, encoding it back,
 * the failure messages for malformed records, and the raw and display forms of enumerations. The
 * fixture test walks three meetings whose optional fields are present, empty, absent or null. The
 * round-trip test re-encodes them and inspects the raw JSON for omitted keys. Failure rows expect
 * decodeMeetings to throw an AppError whose message contains a given phrase.
 */
#include "AppError.h"
#include "Records.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

// The JSON form of meetings and tasks, which is the record format of "meetings.json".
class TestRecords : public QObject {
    Q_OBJECT

    static QByteArray fixture()
    {
        // QFINDTESTDATA looks the file up relative to the test; a missing fixture stops the whole
        // run through qFatal instead of failing a single test.
        QFile file(QFINDTESTDATA("data/meetings.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("fixture missing");
        return file.readAll();
    }

    static QJsonObject validTask()
    {
        // Holds every field a task needs in order to decode, but no id, so each decode of it must
        // invent one.
        return QJsonObject{{"title", "t"}, {"description", "d"}, {"priority", "low"}, {"type", "bug"},
                           {"assigneeName", ""}, {"pushed", false}};
    }

private slots:
    void fixtureDecodesWithOptionalFieldsPresentAndAbsent()
    {
        const QList<Meeting> meetings = decodeMeetings(fixture());
        QCOMPARE(meetings.size(), 3);

        const Meeting &full = meetings[0];
        QCOMPARE(uuidText(full.id), QStringLiteral("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
        // The date is kept as seconds since a reference date, fraction included; the .125 must
        // survive as 125 milliseconds in the converted time.
        QCOMPARE(full.date.sinceReferenceDate, 787654321.125);
        QCOMPARE(full.date.toDateTime(), QDateTime(QDate(2025, 12, 17), QTime(8, 52, 1, 125), Qt::UTC));
        QCOMPARE(full.platform, std::optional<QString>(QStringLiteral("Zoom")));
        QCOMPARE(full.attendees, QStringList({"Pelko", "Ana"}));
        QVERIFY(full.tasks.has_value());
        QCOMPARE(full.tasks->size(), 2);
        const ExtractedTask &pushed = full.tasks->at(0);
        QCOMPARE(pushed.priority, Priority::high);
        QCOMPARE(pushed.type, TaskType::feature);
        QVERIFY(pushed.pushed);
        QCOMPARE(pushed.pushedURL, std::optional<QString>(QStringLiteral("https://linear.app/t/ENG-1")));
        QCOMPARE(pushed.sourceLabel(), std::optional<QString>(QStringLiteral("00:02, spoken by You")));
        const ExtractedTask &plain = full.tasks->at(1);
        // The second task carries none of the optional source or link fields, so its label must be
        // absent rather than an empty string.
        QVERIFY(!plain.sourceTimecode && !plain.sourceSpeaker && !plain.pushedURL);
        QCOMPARE(plain.sourceLabel(), std::nullopt);

        // Meeting 1 has an empty tasks array and meeting 2 has none; the two cases must stay
        // distinguishable after decoding.
        QVERIFY(meetings[1].tasks.has_value());
        QVERIFY(meetings[1].tasks->isEmpty());
        QVERIFY(!meetings[1].platform);
        QVERIFY(!meetings[2].tasks.has_value());
        QVERIFY(!meetings[2].platform); // null reads as absent

        Meeting withoutTasks = meetings[1];
        withoutTasks.tasks.reset();
        QVERIFY(withoutTasks != meetings[1]); // absent and empty differ
    }

    void roundTripKeepsEveryValueAndOmitsAbsentKeys()
    {
        const QList<Meeting> meetings = decodeMeetings(fixture());
        const QByteArray encoded = encodeMeetings(meetings);
        // Equality of the decoded lists means every field survives an encode and decode,
        // fractional date included.
        QCOMPARE(decodeMeetings(encoded), meetings);

        const QJsonArray array = QJsonDocument::fromJson(encoded).array();
        // Absent optional values are written by leaving the key out, never as null, while an empty
        // task list is still written as an array.
        QVERIFY(!array[1].toObject().contains("platform"));
        QVERIFY(array[1].toObject().value("tasks").isArray());
        QVERIFY(!array[2].toObject().contains("tasks"));
        QVERIFY(!array[2].toObject().contains("platform"));
        QVERIFY(!array[0].toObject().contains("unknownKey"));
        const QJsonObject plainTask = array[0].toObject().value("tasks").toArray()[1].toObject();
        QVERIFY(!plainTask.contains("sourceTimecode") && !plainTask.contains("pushedURL"));
        // Ids are written upper case, whatever case they were read in.
        QCOMPARE(array[2].toObject().value("id").toString(), QStringLiteral("8F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    }

    void taskWithoutIdGetsAFreshIdEachRead()
    {
        const ExtractedTask first = ExtractedTask::fromJson(validTask());
        const ExtractedTask second = ExtractedTask::fromJson(validTask());
        QVERIFY(!first.id.isNull());
        QVERIFY(first.id != second.id);
        QVERIFY(first != second); // tasks differing only in id are not equal
        ExtractedTask copy = first;
        // Decoding the copy's JSON must give back the same id, so the id is written out and read
        // back rather than generated again; equal tasks must also hash equally.
        QCOMPARE(ExtractedTask::fromJson(copy.toJson()), first);
        QCOMPARE(qHash(copy), qHash(first));
    }

    void invalidRecordsFailToDecode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        // A meeting with every required field, left unclosed after the attendees so that withTask
        // can append a tasks array and then close both the object and the array.
        const QByteArray meeting = R"({"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","date":1,"transcript":"","summary":"","tags":[],"attendees":[])";
        auto withTask = [&](const char *task) { return "[" + meeting + ",\"tasks\":[" + task + "]}]"; };
        // Each reason is only a fragment of the message, since the test checks containment; the
        // message may add context such as a record number.
        QTest::newRow("truncated") << QByteArray("[{\"id\":") << "not valid JSON";
        QTest::newRow("not an array") << QByteArray("{}") << "not a JSON array";
        // Records are numbered from 1 in messages, so the first element is record 1.
        QTest::newRow("element not an object") << QByteArray("[1]") << "record 1: is not an object";
        QTest::newRow("missing summary") << QByteArray(R"([{"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","date":1,"transcript":"","tags":[],"attendees":[]}])")
                                         << "meeting \"summary\" is missing";
        QTest::newRow("date as text") << QByteArray(R"([{"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","date":"1","transcript":"","summary":"","tags":[],"attendees":[]}])")
                                      << "meeting \"date\" is not a number";
        // Only the bare UUID form is accepted; curly braces around it make the record invalid.
        QTest::newRow("braced id") << QByteArray(R"([{"id":"{6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}","title":"t","date":1,"transcript":"","summary":"","tags":[],"attendees":[]}])")
                                   << "meeting \"id\" is not a UUID";
        QTest::newRow("tag not text") << QByteArray(R"([{"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","date":1,"transcript":"","summary":"","tags":[1],"attendees":[]}])")
                                      << "meeting \"tags\" holds a value that is not a string";
        // Raw values must match exactly, so a difference in case makes the value unknown rather
        // than being folded.
        QTest::newRow("capitalised priority") << withTask(R"({"title":"t","description":"d","priority":"High","type":"bug","assigneeName":"","pushed":false})")
                                              << "task \"priority\" has an unknown value";
        QTest::newRow("task without pushed") << withTask(R"({"title":"t","description":"d","priority":"high","type":"bug","assigneeName":""})")
                                             << "task \"pushed\" is missing";
        // A number in place of a Boolean is rejected instead of being read as false.
        QTest::newRow("pushed as number") << withTask(R"({"title":"t","description":"d","priority":"high","type":"bug","assigneeName":"","pushed":0})")
                                          << "task \"pushed\" is not a Boolean";
    }

    void invalidRecordsFailToDecode()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        try {
            decodeMeetings(json);
            QFAIL("decoded");
        } catch (const AppError &error) {
            // The message is passed as the failure text, so a mismatch shows what the decoder
            // actually reported.
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        }
    }

    void enumerationsAcceptOnlyExactRawValues()
    {
        // fromRaw matches only the exact lower-case raw value, while label gives the separate
        // display text.
        QCOMPARE(fromRaw<TicketSystem>(u"jira"), std::optional(TicketSystem::jira));
        QCOMPARE(fromRaw<TicketSystem>(u"Jira"), std::nullopt);
        QCOMPARE(label(TicketSystem::jira), QStringLiteral("Jira"));
        QCOMPARE(label(TicketSystem::azureDevops), QStringLiteral("Azure DevOps"));
        // The counts and end values pin the case lists: adding, removing or reordering cases means
        // updating these expectations.
        QCOMPARE(allCases<TicketSystem>().size(), 13);
        QCOMPARE(rawValue(allCases<TicketSystem>().last()), QStringLiteral("basecamp"));
        QCOMPARE(AppLanguage::all().size(), 22);
        QCOMPARE(AppLanguage::all().first().code, QStringLiteral("auto"));
        QCOMPARE(AppLanguage::all().last().code, QStringLiteral("ko"));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
