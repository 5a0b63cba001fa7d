#include "AppError.h"
#include "FileSizeLimit.h"
#include "MeetingStore.h"
#include "OpenFiles.h"
#include "UserDefaults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <QTest>

namespace {

Meeting meeting(const char *title, double date)
{
    Meeting m;
    m.title = QString::fromUtf8(title);
    m.date = {date};
    return m;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The meetings of a workspace as another program finds them: ids it knows, transcripts of
// many lines.
QList<Meeting> library(int count)
{
    QList<Meeting> meetings;
    for (int i = 0; i < count; ++i) {
        Meeting m = meeting(qPrintable(QStringLiteral("meeting %1").arg(i)), 1000 - i);
        m.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        QStringList lines;
        for (int line = 0; line < 348; ++line)
            lines.append(QStringLiteral("[%1:%2] %3: line %4 of meeting %5, \"quoted\" — 会議")
                             .arg(line / 60, 2, 10, QLatin1Char('0'))
                             .arg(line % 60, 2, 10, QLatin1Char('0'))
                             .arg(line % 2 ? QStringLiteral("Call") : QStringLiteral("You"))
                             .arg(line)
                             .arg(i));
        m.transcript = lines.join(QLatin1Char('\n'));
        meetings.append(m);
    }
    return meetings;
}

// Writes over the file in place, as an editor or a script that opens it for writing does.
void overwriteInPlace(const QString &path, const QByteArray &bytes, qint64 at = 0, bool truncate = false)
{
    QFile file(path);
    QVERIFY(file.open(truncate ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadWrite));
    QVERIFY(file.seek(at));
    QCOMPARE(file.write(bytes), bytes.size());
}


QStringList asideFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("meetings.unreadable-*.json")}, QDir::Files | QDir::Dirs);
}

// The titles of a list, sorted: for lists whose order two writers may each have set.
QStringList titles(const QList<Meeting> &meetings)
{
    QStringList list;
    for (const Meeting &meeting : meetings)
        list.append(meeting.title);
    list.sort();
    return list;
}

} // namespace

class TestMeetingStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_defaults;

    QString documents() const { return m_dir->filePath(QStringLiteral("Documents")); }
    QString workspace() const { return documents() + QStringLiteral("/Quorvella"); }
    QString file() const { return workspace() + QStringLiteral("/meetings.json"); }

private slots:
    void init()
    {
        // The last test's defaults first: written back after their folder was removed,
        // they would make it again and leave it behind.
        m_defaults.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = UserDefaults::openFile(m_dir->filePath(QStringLiteral("defaults.json")));
    }

    void firstRunSeedsTheSampleOnce()
    {
        {
            MeetingStore store(*m_defaults, documents());
            QCOMPARE(store.meetings().size(), 1);
            QCOMPARE(store.meetings()[0].title, QStringLiteral("Sample — Sprint planning"));
            QCOMPARE(store.meetings()[0].tasks->size(), 3);
            store.flush();
            QCOMPARE(decodeMeetings(readAll(file())), store.meetings());
            QCOMPARE(m_defaults->value("didSeedSampleMeeting"), QVariant(true));
            store.remove(store.meetings()[0]);
        }
        QFile::remove(file());
        MeetingStore again(*m_defaults, documents());
        QVERIFY(again.meetings().isEmpty());
        QVERIFY(!QFile::exists(file()));
    }

    // Whatever the umask lets others read, the workspace, its list and the defaults are the user's.
    void filesAndFoldersAreUserOnly()
    {
        const mode_t previous = ::umask(022);
        const QString defaultsPath = m_dir->filePath(QStringLiteral("config/Quorvella/defaults.json"));
        auto defaults = UserDefaults::openFile(defaultsPath);
        defaults->setValue("didSeedSampleMeeting", false);
        defaults->sync();
        MeetingStore store(*defaults, documents());
        store.flush();
        ::umask(previous);

        const auto othersMayUse = [](const QString &path) {
            const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            return bool(QFileInfo(path).permissions() & others);
        };
        QVERIFY(QFileInfo::exists(file()));
        for (const QString &path : {file(), workspace(), documents(), defaultsPath, QFileInfo(defaultsPath).path()})
            QVERIFY2(!othersMayUse(path), qPrintable(path));
    }

    void editsAreWrittenAndUnknownIdsChangeNothing()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        store.mutate(meeting("ghost", 1).id, [](Meeting &m) { m.title = QStringLiteral("boo"); });
        store.flush();
        QVERIFY(!QFile::exists(file()));

        const Meeting a = meeting("a", 1), b = meeting("b", 2);
        store.add(a);
        store.add(b);
        QCOMPARE(store.meetings(), (QList{b, a})); // at once, before the write
        store.flush();
        QCOMPARE(decodeMeetings(readAll(file())), (QList{b, a}));
        store.mutate(a.id, [](Meeting &m) { m.title = QStringLiteral("A!"); });
        store.mutate(b.id, [](Meeting &m) { m.summary = QStringLiteral("done"); });
        store.remove(meeting("not stored", 3));
        store.flush();
        QCOMPARE(decodeMeetings(readAll(file())), store.meetings());
        QCOMPARE(store.meetings()[0].summary, QStringLiteral("done"));
        QCOMPARE(store.meetings()[1].title, QStringLiteral("A!"));
    }

    void ownSaveDoesNotRepublishButOutsideChangesDo()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        Meeting m = meeting("m", 1);
        ExtractedTask task;
        task.title = QStringLiteral("t");
        m.tasks = QList{task};
        store.add(m);

        QSignalSpy changed(&store, &MeetingStore::meetingsChanged);
        QSignalSpy edited(&store, &MeetingStore::meetingChanged);
        QSignalSpy saved(&store, &MeetingStore::saved);
        store.mutate(m.id, [](Meeting &stored) { (*stored.tasks)[0].pushed = true; });
        QTRY_COMPARE(saved.count(), 1);
        QTest::qWait(400); // let the folder watch deliver the store's own save
        QCOMPARE(edited.count(), 1);
        QCOMPARE(changed.count(), 0);

        const QList outside{meeting("from elsewhere", 5)};
        const QByteArray bytes = encodeMeetings(outside);
        QSaveFile replace(file());
        QVERIFY(replace.open(QIODevice::WriteOnly));
        replace.write(bytes);
        QVERIFY(replace.commit());
        QTRY_COMPARE(store.meetings(), outside);
        QCOMPARE(readAll(file()), bytes); // a reload never saves
    }

    // Keys typed into a title change the list at once, each in the event loop as typing does,
    // and make one write of the file.
    void aBurstOfEditsMakesOneWrite()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        const Meeting m = meeting("", 1);
        store.add(m);
        store.flush();
        QSignalSpy saved(&store, &MeetingStore::saved);
        QSignalSpy changed(&store, &MeetingStore::meetingChanged);
        const QString typed = QStringLiteral("Weekly planning");
        for (qsizetype keys = 1; keys <= typed.size(); ++keys) {
            store.mutate(m.id, [&](Meeting &stored) { stored.title = typed.left(keys); });
            QCOMPARE(store.meetings()[0].title, typed.left(keys));
            QCoreApplication::processEvents();
        }
        QCOMPARE(changed.count(), typed.size());
        QTRY_COMPARE(saved.count(), 1);
        QTest::qWait(int(2 * MeetingStore::writeDelay.count()));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(decodeMeetings(readAll(file()))[0].title, typed);
    }

    // The store reads its file only when someone else wrote it: not after its own writes, but
    // after a rewrite in place of the same size whose writer put the old modification time
    // back (as `touch -r` or a sync client does), which a later edit here must not undo.
    void theFileIsReadOnlyWhenSomeoneElseWroteIt()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        const Meeting first = meeting("first", 1), second = meeting("second", 2);
        store.add(first);
        store.add(second);
        store.flush();
        QSignalSpy changed(&store, &MeetingStore::meetingsChanged);
        QTest::qWait(300); // the watch reports the store's own write
        QCOMPARE(changed.count(), 0);

        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(file()).constData(), &before), 0);
        QByteArray bytes = readAll(file());
        bytes.replace("\"first\"", "\"other\"");
        overwriteInPlace(file(), bytes);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file()).constData(), times, 0), 0);

        QSignalSpy failed(&store, &MeetingStore::failed);
        QTRY_COMPARE(titles(store.meetings()), (QStringList{"other", "second"}));
        store.mutate(second.id, [](Meeting &m) { m.title = QStringLiteral("second, edited"); });
        store.flush();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(titles(decodeMeetings(readAll(file()))), (QStringList{"other", "second, edited"}));
    }

    // Records not changed here are written back byte for byte as the file held them, another
    // program's keys and layout included, after the store's own writes too; only the changed
    // one is encoded anew.
    void unchangedRecordsKeepTheirBytes()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        const QByteArray spaced =
            "{ \"id\" : \"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\", \"title\": \"spaced\",\n"
            "    \"date\": 3, \"transcript\": \"[00:01] You: caf\\u00e9 \\ud83d\\ude00 \\\"quoted\\\"\\n[00:02] Call: a\\\\b\\/c\\tend\",\n"
            "    \"summary\": \"\", \"tags\": [\"x\"], \"attendees\": [], \"origin\": {\"app\": \"other\", \"versions\": [1, \"2\"]} }";
        const QByteArray plain = R"({"id":"7F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"plain","date":2,)"
                                 R"("transcript":"Zürich — 会議","summary":"s","tags":[],"attendees":["Ana"],"extra":null})";
        const QByteArray edited = R"({"id":"8F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"edited","date":1,)"
                                  R"("transcript":"","summary":"","tags":[],"attendees":[]})";
        const QByteArray bytes = "[\n  " + spaced + ",\n  " + plain + ",\n  " + edited + "\n]\n";
        QDir().mkpath(workspace());
        writeAll(file(), bytes);

        MeetingStore store(*m_defaults, documents());
        QCOMPARE(store.meetings(), decodeMeetings(bytes));
        const QUuid id = store.meetings()[2].id;
        for (const QString &title : {QStringLiteral("edited once"), QStringLiteral("edited twice")}) {
            store.mutate(id, [&](Meeting &m) { m.title = title; });
            store.flush();
            const QByteArray written = readAll(file());
            QVERIFY(written.contains(spaced));
            QVERIFY(written.contains(plain));
            QCOMPARE(decodeMeetings(written), store.meetings());
            QCOMPARE(store.meetings()[2].title, title);
        }
    }

    // A file of many megabytes is read a piece at a time: records that straddle two pieces,
    // and one larger than a piece, are read whole and later copied as the file held them.
    void recordsAcrossPiecesAreReadAndKeptWhole()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        QList<Meeting> stored;
        QByteArrayList records;
        for (int i = 0; i < 300; ++i) {
            Meeting m = meeting(qPrintable(QStringLiteral("stored %1").arg(i)), 1000 - i);
            m.transcript = QStringLiteral("[00:01] You: a line of a long meeting, \"quoted\" {braced} [bracketed]\n")
                               .repeated(i == 7 ? 150000 : 1000);
            stored.append(m);
            // A key of another program's marks each record as the file holds it.
            records.append(QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact).chopped(1) + ",\"kept\":1}");
        }
        QDir().mkpath(workspace());
        writeAll(file(), "[\n  " + records.join(",\n  ") + "\n]\n");
        QVERIFY(QFileInfo(file()).size() > 20 * 1024 * 1024);

        MeetingStore store(*m_defaults, documents());
        QTRY_COMPARE_WITH_TIMEOUT(store.meetings().size(), stored.size(), 60000);
        QCOMPARE(store.meetings(), stored);
        QVERIFY(!store.loadProblem());
        store.mutate(stored[3].id, [](Meeting &m) { m.title = QStringLiteral("changed"); });
        store.flush();
        const QByteArray written = readAll(file());
        QCOMPARE(written.count("\"kept\":1"), records.size() - 1);
        QVERIFY(written.contains(records[7]));
        QCOMPARE(decodeMeetings(written), store.meetings());
    }

    void transcriptsReadAsTheJsonDecoderReadsThem_data()
    {
        QTest::addColumn<QByteArray>("transcript"); // the value as the file holds it
        QTest::newRow("escapes") << QByteArray("\"a\\nb\\t\\\"q\\\" \\\\ \\/ \\u00e9 \\uD83D\\uDE00 \\u0000 \\b\\f\\r\"");
        QTest::newRow("UTF-8") << QByteArray("\"Zürich — 会議\"");
        QTest::newRow("lone high surrogate") << QByteArray("\"\\ud800x\"");
        QTest::newRow("lone low surrogate") << QByteArray("\"a\\udc00\"");
        QTest::newRow("reversed pair") << QByteArray("\"\\udc00\\ud800\"");
        QTest::newRow("unknown escape") << QByteArray("\"\\x41\"");
        QTest::newRow("control character") << QByteArray("\"a\tb\"");
        QTest::newRow("not UTF-8") << QByteArray("\"\xff\xfe\"");
        QTest::newRow("not a string") << QByteArray("5");
        QTest::newRow("twice") << QByteArray(R"("one","transcript":"two")");
    }

    // The store reads a transcript straight from the file; whatever the text, it comes to what
    // the JSON decoder makes of the record: the same meeting, or the same problem told.
    void transcriptsReadAsTheJsonDecoderReadsThem()
    {
        QFETCH(QByteArray, transcript);
        m_defaults->setValue("didSeedSampleMeeting", true);
        const QByteArray bytes = R"([{"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","date":1,"transcript":)"
                                 + transcript + R"(,"summary":"","tags":[],"attendees":[]}])";
        QDir().mkpath(workspace());
        writeAll(file(), bytes);
        MeetingRecords expected;
        QString problem;
        try {
            expected = decodeMeetingRecords(bytes);
            problem = expected.problems.join(QStringLiteral("; "));
        } catch (const AppError &error) {
            problem = error.message();
        }

        MeetingStore store(*m_defaults, documents());
        QCOMPARE(store.meetings(), expected.meetings);
        QCOMPARE(store.loadProblem().has_value(), !problem.isEmpty());
        if (store.loadProblem()) {
            QVERIFY2(store.loadProblem()->contains(problem), qPrintable(*store.loadProblem()));
            return;
        }
        // The text is Qt's JSON decoder's, and stays so through a save.
        const auto storedTranscript = [](const QByteArray &json) {
            return QJsonDocument::fromJson(json).array().at(0)[QStringLiteral("transcript")].toString();
        };
        const QString decoded = storedTranscript(bytes);
        QCOMPARE(store.meetings()[0].transcript.toString(), decoded);
        store.mutate(store.meetings()[0].id, [](Meeting &m) { m.title = QStringLiteral("saved"); });
        store.flush();
        QCOMPARE(storedTranscript(readAll(file())), decoded);
    }

    // Another program's meeting written while a save is under way, after the store read the file
    // and before its write replaces it, is taken in rather than written over.
    void anOutsideWriteDuringASaveIsKept()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        store.add(meeting("mine", 2));
        store.flush();
        const Meeting theirs = meeting("theirs", 1);
        int looks = 0;
        MeetingFile::beforeLastLook = [&] {
            if (++looks == 1)
                writeAll(file(), encodeMeetings(decodeMeetings(readAll(file())) + QList{theirs}));
        };
        const auto noHook = qScopeGuard([] { MeetingFile::beforeLastLook = nullptr; });
        store.mutate(store.meetings()[0].id, [](Meeting &m) { m.title = QStringLiteral("mine, retitled"); });
        store.flush();
        QCOMPARE(looks, 2);
        QCOMPARE(titles(store.meetings()), (QStringList{"mine, retitled", "theirs"}));
        QCOMPARE(titles(decodeMeetings(readAll(file()))), titles(store.meetings()));
        QVERIFY(store.unsavedIds().isEmpty());
    }

    // A library of 10,000 meetings is listed while each transcript stays in the file: a
    // meeting's transcript is read from the version of the file its list was read from, also
    // after another program replaced the file, until the store takes in what it wrote. One
    // written over in place is not read as whatever bytes now stand there.
    void transcriptsAreReadFromTheirFileWhenNeeded()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        const auto transcriptOf = [](int i, const char *version) {
            return QStringLiteral("[00:01] You: meeting %1, %2 — 会議 \"q\"\n[00:02] Call: ok").arg(i).arg(version);
        };
        const auto library = [&](const char *version) {
            QList<Meeting> meetings;
            for (int i = 0; i < 10000; ++i) {
                Meeting m = meeting(qPrintable(QStringLiteral("m%1").arg(i)), 20000 - i);
                m.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
                m.transcript = transcriptOf(i, version);
                meetings.append(m);
            }
            return encodeMeetings(meetings);
        };
        QDir().mkpath(workspace());
        writeAll(file(), library("first"));

        MeetingStore store(*m_defaults, documents());
        QTRY_COMPARE_WITH_TIMEOUT(store.meetings().size(), 10000, 60000);
        const Meeting opened = store.meetings()[4321];
        QCOMPARE(opened.transcript.toString(), transcriptOf(4321, "first"));

        QSignalSpy changed(&store, &MeetingStore::meetingsChanged);
        QSaveFile replaced(file());
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.write(library("second"));
        QVERIFY(replaced.commit());
        QCOMPARE(opened.transcript.toString(), transcriptOf(4321, "first"));
        QVERIFY(changed.wait(60000));
        QCOMPARE(store.meetings()[4321].transcript.toString(), transcriptOf(4321, "second"));

        // The same bytes but for one letter, written over in place.
        const Meeting held = store.meetings()[7];
        QByteArray inPlace = readAll(file());
        inPlace.replace("second", "thirdx");
        QFile overwritten(file());
        QVERIFY(overwritten.open(QIODevice::ReadWrite));
        overwritten.write(inPlace);
        overwritten.close();
        QCOMPARE(held.transcript.read(), std::nullopt);
        QVERIFY(changed.wait(60000));
        QCOMPARE(store.meetings()[8].transcript.toString(), transcriptOf(8, "thirdx"));
    }

    // Another program writes the file in place while an edit here waits to be written: both
    // changes end up in the file, every transcript still reads, and later edits save.
    void anInPlaceWriteWhileAnEditWaitsKeepsBoth_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("editFirst");
        QTest::newRow("append in place") << "append" << true;
        QTest::newRow("same-size rewrite") << "same size" << true;
        QTest::newRow("truncating rewrite") << "truncate" << true;
        QTest::newRow("append, then the edit") << "append" << false;
        QTest::newRow("replaced by a rename") << "rename" << true;
    }
    void anInPlaceWriteWhileAnEditWaitsKeepsBoth()
    {
        QFETCH(QString, write);
        QFETCH(bool, editFirst);
        m_defaults->setValue("didSeedSampleMeeting", true);
        const QList<Meeting> before = library(4);
        QDir().mkpath(workspace());
        writeAll(file(), encodeMeetings(before));
        MeetingStore store(*m_defaults, documents());
        QCOMPARE(store.meetings(), before);
        QSignalSpy failed(&store, &MeetingStore::failed);

        Meeting added = library(5)[4];
        added.title = QStringLiteral("added elsewhere");
        QList<Meeting> expected = before;
        expected[1].title = QStringLiteral("edited here");
        const auto edit = [&] { store.mutate(before[1].id, [](Meeting &m) { m.title = QStringLiteral("edited here"); }); };
        if (editFirst)
            edit();
        const QByteArray bytes = readAll(file());
        if (write == "append") {
            overwriteInPlace(file(), "," + QJsonDocument(added.toJson()).toJson(QJsonDocument::Compact) + "]",
                             bytes.lastIndexOf(']'));
            expected.prepend(added);
        } else if (write == "same size") {
            QByteArray retitled = bytes;
            retitled.replace("\"meeting 3\"", "\"MEETING 3\"");
            overwriteInPlace(file(), retitled);
            expected[3].title = QStringLiteral("MEETING 3");
        } else if (write == "rename") {
            QSaveFile replaced(file());
            QVERIFY(replaced.open(QIODevice::WriteOnly));
            replaced.write(encodeMeetings(before + QList{added}));
            QVERIFY(replaced.commit());
            expected.prepend(added);
        } else {
            QList<Meeting> theirs = before;
            theirs[2].summary = QStringLiteral("summed up elsewhere");
            theirs.append(added);
            overwriteInPlace(file(), QJsonDocument::fromJson(encodeMeetings(theirs)).toJson(QJsonDocument::Indented), 0, true);
            expected[2].summary = QStringLiteral("summed up elsewhere");
            expected.prepend(added);
        }
        if (!editFirst)
            edit();
        store.flush();

        QCOMPARE(failed.count(), 0);
        QVERIFY(store.unsavedIds().isEmpty());
        QCOMPARE(store.meetings(), expected);
        QCOMPARE(decodeMeetings(readAll(file())), expected);
        for (const Meeting &m : store.meetings())
            QCOMPARE(m.transcript.read().value_or(QString()).count(QLatin1Char('\n')), 347);

        store.mutate(before[0].id, [](Meeting &m) { m.title = QStringLiteral("later edit"); });
        store.flush();
        QCOMPARE(failed.count(), 0);
        QVERIFY(store.unsavedIds().isEmpty());
        QCOMPARE(decodeMeetings(readAll(file())), store.meetings());
        QVERIFY(readAll(file()).contains("later edit"));
    }

    // Another program damages the file in place and leaves it so: once that is told, the
    // store still saves all it holds. Every field of every meeting, edits and a new meeting
    // made after the damage included; a transcript the damage took is saved empty, and the
    // user hears once how many were lost.
    void damageInPlaceStillLetsEverythingElseBeSaved_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("count");
        QTest::newRow("garbage written over the start") << false << 8;
        QTest::newRow("cut in place to half") << true << 8;
        // Over a megabyte: what is left is not decoded whole once more.
        QTest::newRow("a large file cut in place to half") << true << 110;
    }
    void damageInPlaceStillLetsEverythingElseBeSaved()
    {
        QFETCH(bool, cut);
        QFETCH(int, count);
        m_defaults->setValue("didSeedSampleMeeting", true);
        QList<Meeting> before = library(count);
        for (Meeting &m : before) {
            m.summary = QStringLiteral("summary of ") + m.title;
            m.tags = {QStringLiteral("tag of ") + m.title};
            m.attendees = {QStringLiteral("Ana")};
            m.tasks = QList<ExtractedTask>{ExtractedTask{}};
            m.tasks->first().title = QStringLiteral("task of ") + m.title;
        }
        QDir().mkpath(workspace());
        writeAll(file(), encodeMeetings(before));
        MeetingStore store(*m_defaults, documents());
        QTRY_COMPARE_WITH_TIMEOUT(store.meetings(), before, 30000);
        QSignalSpy failed(&store, &MeetingStore::failed);

        const QByteArray bytes = readAll(file());
        if (cut)
            QCOMPARE(::truncate(QFile::encodeName(file()).constData(), bytes.size() / 2), 0);
        else
            overwriteInPlace(file(), QByteArray(4096, '\x07'));
        const QByteArray damaged = readAll(file());
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000); // the watch: the damage is told
        QCOMPARE(asideFiles(workspace()).size(), 1);
        // What could be read of a cut file keeps its transcripts.
        if (cut)
            QCOMPARE(store.meetings()[0].transcript.toString(), before[0].transcript.toString());

        QList<Meeting> expected = before;
        store.mutate(before[1].id, [](Meeting &m) { m.title = QStringLiteral("edited after the damage"); });
        store.mutate(before[7].id, [](Meeting &m) { m.summary = QStringLiteral("summed up after the damage"); });
        expected[1].title = QStringLiteral("edited after the damage");
        expected[7].summary = QStringLiteral("summed up after the damage");
        const Meeting added = meeting("added after the damage", 2000);
        store.add(added);
        expected.prepend(added);
        store.flush();

        QList<Meeting> stored;
        try {
            stored = decodeMeetings(readAll(file()));
        } catch (const AppError &error) {
            QFAIL(qPrintable(QStringLiteral("the file was not saved: ") + error.message()));
        }
        QCOMPARE(stored.size(), expected.size());
        qsizetype lost = 0;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            Meeting withoutTranscript = expected[i];
            withoutTranscript.transcript = stored[i].transcript;
            QCOMPARE(stored[i], withoutTranscript);
            const QString transcript = stored[i].transcript.toString();
            QVERIFY(transcript == expected[i].transcript.toString() || transcript.isEmpty());
            lost += transcript.isEmpty() && !expected[i].transcript.isEmpty();
        }
        QVERIFY(lost > 0);
        QCOMPARE(store.meetings(), stored);
        QVERIFY(store.unsavedIds().isEmpty());
        QCOMPARE(failed.count(), 2);
        const QString message = failed[1][0].toString();
        QVERIFY2(message.contains(QStringLiteral("%1 meetings").arg(lost)), qPrintable(message));
        const QStringList aside = asideFiles(workspace());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(workspace() + '/' + aside[0]), damaged);

        // Told once: later saves go through without a word.
        store.mutate(before[3].id, [](Meeting &m) { m.title = QStringLiteral("a later edit"); });
        store.flush();
        QCOMPARE(failed.count(), 2);
        QCOMPARE(decodeMeetings(readAll(file())), store.meetings());
        QVERIFY(store.unsavedIds().isEmpty());
    }

    // A damaged file renamed over "meetings.json": the library held is written back, the
    // records nobody changed here as the version held has them, another program's keys
    // included; only the edited one is encoded anew.
    void aDamagedFileRenamedOverKeepsUntouchedRecordsAsHeld()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        QByteArrayList records;
        for (const Meeting &m : library(4))
            records.append(QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact).chopped(1)
                           + R"(,"x-sync":{"rev":7},"color":"teal","rating":4,"notes":"kept elsewhere"})");
        QDir().mkpath(workspace());
        writeAll(file(), "[" + records.join(",") + "]");
        MeetingStore store(*m_defaults, documents());
        QCOMPARE(store.meetings().size(), records.size());
        QSignalSpy failed(&store, &MeetingStore::failed);

        QSaveFile replaced(file());
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.write(QByteArray(4096, '\x07'));
        QVERIFY(replaced.commit());
        QTRY_COMPARE(failed.count(), 1);
        store.mutate(store.meetings()[2].id, [](Meeting &m) { m.title = QStringLiteral("edited"); });
        store.flush();

        const QByteArray written = readAll(file());
        QCOMPARE(decodeMeetings(written), store.meetings());
        QCOMPARE(store.meetings()[2].title, QStringLiteral("edited"));
        for (int i : {0, 1, 3})
            QVERIFY2(written.contains(records[i]), qPrintable(QStringLiteral("record %1").arg(i)));
        QCOMPARE(written.count("\"x-sync\""), records.size() - 1);
        QCOMPARE(failed.count(), 1);
    }

    // The store's own saves leave no old version of the file open: a large workspace would
    // take its room on the disk twice.
    void ownSavesKeepNoOldVersionOpen()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        const QList<Meeting> before = library(3);
        QDir().mkpath(workspace());
        writeAll(file(), encodeMeetings(before));
        MeetingStore store(*m_defaults, documents());
        for (const QString &title : {QStringLiteral("once"), QStringLiteral("twice")}) {
            store.mutate(before[2].id, [&](Meeting &m) { m.title = title; });
            store.flush();
            QTRY_COMPARE(deletedFilesOpen(), QStringList()); // closed on a thread of its own
        }
        for (qsizetype i = 0; i < before.size(); ++i)
            QCOMPARE(store.meetings()[i].transcript.toString(), before[i].transcript.toString());
    }

    // A file rewritten in place, piece by piece, is read once it is whole, not called damaged
    // while it is half written.
    void aFileBeingRewrittenIsReadOnceWhole()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        QDir().mkpath(workspace());
        QList<Meeting> meetings = library(40);
        writeAll(file(), encodeMeetings(meetings));
        MeetingStore store(*m_defaults, documents());
        QTRY_COMPARE_WITH_TIMEOUT(store.meetings().size(), meetings.size(), 30000);
        QSignalSpy failed(&store, &MeetingStore::failed);

        for (Meeting &m : meetings)
            m.title += QStringLiteral(", rewritten");
        const QByteArray bytes = encodeMeetings(meetings);
        std::thread writer([&] {
            QFile file(this->file());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            constexpr qint64 piece = 256 * 1024;
            for (qint64 at = 0; at < bytes.size(); at += piece) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                file.write(bytes.constData() + at, std::min(piece, bytes.size() - at));
                file.flush();
            }
        });
        const auto joined = qScopeGuard([&] { writer.join(); });
        QTRY_COMPARE_WITH_TIMEOUT(store.meetings(), meetings, 30000);
        QTest::qWait(1000);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(asideFiles(workspace()), QStringList());
    }

    // What is not written yet is written when the store closes, as at the end of the run.
    void aPendingWriteIsWrittenWhenTheStoreCloses()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        const Meeting recorded = meeting("recorded", 1);
        {
            MeetingStore store(*m_defaults, documents());
            store.add(recorded);
            QVERIFY(!QFile::exists(file()));
        }
        QCOMPARE(decodeMeetings(readAll(file())), QList{recorded});
    }

    // A large workspace is read on the store's writer: the list comes once it is read, and a
    // meeting recorded meanwhile joins it at the front; the file then holds them all.
    void aLargeWorkspaceIsReadBesideTheWindow()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        QList<Meeting> stored;
        for (int i = 0; i < 2000; ++i) {
            Meeting m = meeting(qPrintable(QStringLiteral("stored %1").arg(i)), 10000 - i);
            m.transcript = QStringLiteral("[00:01] You: line %1 of a transcript long enough to count").arg(i).repeated(8);
            stored.append(m);
        }
        QDir().mkpath(workspace());
        writeAll(file(), encodeMeetings(stored));
        QVERIFY(QFileInfo(file()).size() > 1024 * 1024);

        MeetingStore store(*m_defaults, documents());
        QSignalSpy changed(&store, &MeetingStore::meetingsChanged);
        QVERIFY(store.meetings().isEmpty()); // not read yet
        const Meeting recorded = meeting("recorded", 20000);
        store.add(recorded);
        QTRY_COMPARE(store.meetings().size(), stored.size() + 1);
        QCOMPARE(store.meetings(), QList{recorded} + stored);
        store.flush();
        QCOMPARE(decodeMeetings(readAll(file())), store.meetings());
        QVERIFY(changed.count() >= 2);
    }

    void workspaceSwitchMergesNewestFirst()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        const QString chosen = m_dir->filePath(QStringLiteral("Shared"));
        QDir().mkpath(chosen);
        const Meeting monday = meeting("A", 1000), sunday = meeting("B", 900), tuesday = meeting("C", 1100);
        writeAll(chosen + "/meetings.json", encodeMeetings({monday, sunday}));

        MeetingStore store(*m_defaults, documents());
        Meeting editedSunday = sunday;
        editedSunday.title = QStringLiteral("B edited here");
        store.add(editedSunday);
        store.add(tuesday);
        store.flush();
        const QByteArray oldFile = readAll(file());

        store.setWorkspaceFolder(chosen);
        store.flush();
        QCOMPARE(store.meetings(), (QList{tuesday, monday, sunday}));
        QCOMPARE(decodeMeetings(readAll(chosen + "/meetings.json")), store.meetings());
        QCOMPARE(readAll(file()), oldFile);
        QCOMPARE(m_defaults->value("workspaceFolderPath").toString(), chosen);
        QCOMPARE(store.folderPath(), chosen);

        // The next start opens the chosen workspace.
        MeetingStore next(*m_defaults, documents());
        QCOMPARE(next.meetings(), store.meetings());
    }

    // A full disk takes only part of the list: the file keeps the library it held, the next
    // start shows it, and until a write succeeds the user hears of it and the meeting is unsaved.
    void aSaveThatDoesNotFitKeepsTheOldFile()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        Meeting first = meeting("first", 1), second = meeting("second", 2);
        first.transcript = second.transcript = QString(200 * 1024, QLatin1Char('t'));
        store.add(first);
        store.flush();
        const QByteArray before = readAll(file());
        QSignalSpy failed(&store, &MeetingStore::failed);
        {
            const FileSizeLimit limit(before.size() + 1024);
            store.add(second);
            store.flush();
        }
        QCOMPARE(readAll(file()), before);
        QCOMPARE(MeetingStore(*m_defaults, documents()).meetings(), QList{first});
        QCOMPARE(failed.count(), 1);
        const QString message = failed[0][0].toString();
        QVERIFY2(message.startsWith("Couldn't save the meetings to " + file() + ": File too large."), qPrintable(message));
        QCOMPARE(store.unsavedIds(), QSet{second.id});

        store.mutate(first.id, [](Meeting &m) { m.summary = QStringLiteral("room again"); });
        store.flush();
        QCOMPARE(failed.count(), 1);
        QVERIFY(store.unsavedIds().isEmpty());
        QCOMPARE(decodeMeetings(readAll(file())), store.meetings());
    }

    // A workspace the user cannot write: the failure is told, and the meeting stays unsaved.
    void aWorkspaceThatCannotBeWrittenIsTold()
    {
        writeAll(m_dir->filePath(QStringLiteral("file")), "not a folder");
        m_defaults->setValue("didSeedSampleMeeting", true);
        m_defaults->setValue("workspaceFolderPath", m_dir->filePath(QStringLiteral("file/Workspace")));
        MeetingStore store(*m_defaults, documents());
        QSignalSpy failed(&store, &MeetingStore::failed);
        const Meeting recorded = meeting("recorded", 1);
        store.add(recorded);
        store.flush();
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed[0][0].toString().startsWith("Couldn't save the meetings to " + m_dir->filePath("file/Workspace/meetings.json")));
        QCOMPARE(store.meetings(), QList{recorded});
        QCOMPARE(store.unsavedIds(), QSet{recorded.id});
    }

    void unreadableFileIsKeptAsideAndTold_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("asFolder");
        QTest::addColumn<QStringList>("readable");
        QTest::newRow("second record lacks summary")
            << QByteArray(R"([{"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","date":1,"transcript":"","summary":"","tags":[],"attendees":[]},)"
                          R"({"id":"7F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"u","date":2,"transcript":"","tags":[],"attendees":[]}])")
            << false << QStringList{"t"};
        QTest::newRow("truncated") << QByteArray("[{\"id\":\"6F1B2C3D-4E5F") << false << QStringList{};
        QTest::newRow("not an array") << QByteArray(R"({"meetings":[]})") << false << QStringList{};
        QTest::newRow("cannot be read") << QByteArray() << true << QStringList{};
    }

    // The meetings that can be read are shown; the file is kept whole beside the new one,
    // and the user hears where.
    void unreadableFileIsKeptAsideAndTold()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, asFolder);
        QFETCH(QStringList, readable);
        QDir().mkpath(workspace());
        if (asFolder)
            QDir().mkpath(file()); // exists, but opening it for reading fails
        else
            writeAll(file(), contents);

        MeetingStore store(*m_defaults, documents());
        QCOMPARE(titles(store.meetings()), readable);
        QVERIFY(!m_defaults->contains("didSeedSampleMeeting")); // no sample: this is no first run
        QVERIFY(store.loadProblem());
        if (!asFolder) {
            QCOMPARE(readAll(file()), contents); // nothing written over it yet
            MeetingStore again(*m_defaults, documents());
            const QStringList aside = asideFiles(workspace());
            QCOMPARE(aside.size(), 1); // one copy, however often it is opened
            QCOMPARE(readAll(workspace() + '/' + aside[0]), contents);
            QVERIFY2(store.loadProblem()->contains(workspace() + '/' + aside[0]), qPrintable(*store.loadProblem()));
        }

        QSignalSpy failed(&store, &MeetingStore::failed);
        const Meeting added = meeting("new", 1);
        store.add(added);
        store.flush();
        const QStringList aside = asideFiles(workspace());
        QCOMPARE(aside.size(), 1);
        if (!asFolder)
            QCOMPARE(readAll(workspace() + '/' + aside[0]), contents);
        QCOMPARE(titles(decodeMeetings(readAll(file()))), QStringList{"new"} + readable);
        // What could not be copied was moved aside by the write, which says where it went.
        QCOMPARE(failed.count(), asFolder ? 1 : 0);
        if (asFolder)
            QVERIFY(failed[0][0].toString().contains(workspace() + '/' + aside[0]));
    }

    // Two programs on one workspace, each writing before it has seen the other's writes:
    // what one adds or changes survives the other's next write, and what one deletes stays
    // deleted.
    // A lock left by a run that ended while it wrote, whose process id this run has again: it
    // holds up no save (QLockFile would wait, then fail every save until the lock looked old).
    void aLeftOverLockWithThisProcessIdHoldsNothingUp()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        QByteArray leftOver;
        {
            QLockFile lock(store.lockPath());
            QVERIFY(lock.tryLock(0));
            leftOver = readAll(store.lockPath());
        }
        writeAll(store.lockPath(), leftOver);
        QSignalSpy failed(&store, &MeetingStore::failed);

        const Meeting a = meeting("a", 1);
        store.add(a);
        store.flush();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(decodeMeetings(readAll(file())), QList{a});
        QVERIFY(!QFile::exists(store.lockPath()));
    }

    // No runtime folder of the user's own, and a cache folder that another user owns: every
    // save is refused, saying which folder and why, and no lock is ever taken at a name
    // relative to the working folder.
    void aForeignLockFolderRefusesSavesPlainly()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        const QString cache = m_dir->filePath(QStringLiteral("cache"));
        const QString foreign = cache + QStringLiteral("/quorvella");
        QVERIFY(QDir().mkpath(foreign));
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        struct Environment {
            QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            QByteArray cache = qgetenv("XDG_CACHE_HOME");
            QString workingFolder = QDir::currentPath();
            ~Environment()
            {
                qputenv("XDG_RUNTIME_DIR", runtime);
                qputenv("XDG_CACHE_HOME", cache);
                QDir::setCurrent(workingFolder);
            }
        } previous;
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        QDir::setCurrent(m_dir->path());

        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        QSignalSpy failed(&store, &MeetingStore::failed);
        QCOMPARE(store.lockPath(), QString());
        store.add(meeting("a", 1));
        store.flush();
        QCOMPARE(failed.count(), 1);
        const QString message = failed[0][0].toString();
        QVERIFY2(message.contains(QStringLiteral("the folder %1 belongs to another user").arg(foreign)), qPrintable(message));
        QVERIFY(!QFile::exists(file()));
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("meetings-*")}), QStringList());
    }

    void twoStoresOnOneFolderKeepEachOthersChanges()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        QDir().mkpath(workspace());
        const Meeting shared = meeting("shared", 1), gone = meeting("gone", 2);
        writeAll(file(), encodeMeetings({shared, gone}));
        MeetingStore here(*m_defaults, documents());
        MeetingStore there(*m_defaults, documents());

        const Meeting mine = meeting("added here", 3), theirs = meeting("added there", 4);
        here.add(mine);
        here.flush();
        there.add(theirs);
        there.mutate(shared.id, [](Meeting &m) { m.summary = QStringLiteral("changed there"); });
        there.flush();
        here.remove(gone);
        here.flush();
        // "there" still holds "gone", unchanged: it must not bring it back
        there.mutate(theirs.id, [](Meeting &m) { m.title = QStringLiteral("renamed there"); });
        there.flush();

        const QList<Meeting> stored = decodeMeetings(readAll(file()));
        QCOMPARE(titles(stored), (QStringList{"added here", "renamed there", "shared"}));
        const auto storedShared = std::find_if(stored.begin(), stored.end(), [&](const Meeting &m) { return m.id == shared.id; });
        QCOMPARE(storedShared->summary, QStringLiteral("changed there"));
        QCOMPARE(titles(there.meetings()), titles(stored));
        QTRY_COMPARE(titles(here.meetings()), titles(stored)); // through the folder watch
        QVERIFY(here.unsavedIds().isEmpty() && there.unsavedIds().isEmpty());
    }

    void switchToAFolderWithAnUndecodableFileKeepsIt()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        const QString chosen = m_dir->filePath(QStringLiteral("Other"));
        QDir().mkpath(chosen);
        const QByteArray broken("[{\"broken\":");
        writeAll(chosen + "/meetings.json", broken);
        MeetingStore store(*m_defaults, documents());
        const Meeting mine = meeting("mine", 1);
        store.add(mine);

        store.setWorkspaceFolder(chosen);
        store.flush();
        QCOMPARE(store.meetings(), QList{mine});
        const QStringList aside = asideFiles(chosen);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(chosen + '/' + aside[0]), broken);
        QCOMPARE(decodeMeetings(readAll(chosen + "/meetings.json")), QList{mine});
    }
};

QTEST_GUILESS_MAIN(TestMeetingStore)
#include "tst_meeting_store.moc"
