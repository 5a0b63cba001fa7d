#include "MeetingStore.h"
#include "UserDefaults.h"

#include <QDir>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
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

QStringList asideFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("meetings.unreadable-*.json")}, QDir::Files | QDir::Dirs);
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

    void editsSaveAtOnceAndUnknownIdsChangeNothing()
    {
        m_defaults->setValue("didSeedSampleMeeting", true);
        MeetingStore store(*m_defaults, documents());
        store.update(meeting("ghost", 1));
        QVERIFY(!QFile::exists(file()));

        const Meeting a = meeting("a", 1), b = meeting("b", 2);
        store.add(a);
        store.add(b);
        QCOMPARE(decodeMeetings(readAll(file())), (QList{b, a}));
        Meeting renamed = a;
        renamed.title = QStringLiteral("A!");
        store.update(renamed);
        store.mutate(b.id, [](Meeting &m) { m.summary = QStringLiteral("done"); });
        store.remove(meeting("not stored", 3));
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
        store.mutate(m.id, [](Meeting &stored) { (*stored.tasks)[0].pushed = true; });
        QTest::qWait(400); // let the folder watch deliver the store's own save
        QCOMPARE(changed.count(), 1);

        const QList outside{meeting("from elsewhere", 5)};
        const QByteArray bytes = encodeMeetings(outside);
        QSaveFile replace(file());
        QVERIFY(replace.open(QIODevice::WriteOnly));
        replace.write(bytes);
        QVERIFY(replace.commit());
        QTRY_COMPARE(store.meetings(), outside);
        QCOMPARE(readAll(file()), bytes); // a reload never saves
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
        const QByteArray oldFile = readAll(file());

        store.setWorkspaceFolder(chosen);
        QCOMPARE(store.meetings(), (QList{tuesday, monday, sunday}));
        QCOMPARE(decodeMeetings(readAll(chosen + "/meetings.json")), store.meetings());
        QCOMPARE(readAll(file()), oldFile);
        QCOMPARE(m_defaults->value("workspaceFolderPath").toString(), chosen);
        QCOMPARE(store.folderPath(), chosen);

        // The next start opens the chosen workspace.
        MeetingStore next(*m_defaults, documents());
        QCOMPARE(next.meetings(), store.meetings());
    }

    void unreadableFileIsNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("asFolder");
        QTest::newRow("second record lacks summary")
            << QByteArray(R"([{"id":"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","date":1,"transcript":"","summary":"","tags":[],"attendees":[]},)"
                          R"({"id":"7F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"u","date":2,"transcript":"","tags":[],"attendees":[]}])")
            << false;
        QTest::newRow("truncated") << QByteArray("[{\"id\":\"6F1B2C3D-4E5F") << false;
        QTest::newRow("not an array") << QByteArray(R"({"meetings":[]})") << false;
        QTest::newRow("cannot be read") << QByteArray() << true;
    }

    void unreadableFileIsNeverOverwritten()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, asFolder);
        QDir().mkpath(workspace());
        if (asFolder)
            QDir().mkpath(file()); // exists, but opening it for reading fails
        else
            writeAll(file(), contents);

        MeetingStore store(*m_defaults, documents());
        QVERIFY(store.meetings().isEmpty()); // no sample either: this is no first run
        QVERIFY(!m_defaults->contains("didSeedSampleMeeting"));
        if (!asFolder)
            QCOMPARE(readAll(file()), contents);

        const Meeting added = meeting("new", 1);
        store.add(added);
        const QStringList aside = asideFiles(workspace());
        QCOMPARE(aside.size(), 1);
        if (!asFolder)
            QCOMPARE(readAll(workspace() + '/' + aside[0]), contents);
        QCOMPARE(decodeMeetings(readAll(file())), QList{added});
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
        QCOMPARE(store.meetings(), QList{mine});
        const QStringList aside = asideFiles(chosen);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(chosen + '/' + aside[0]), broken);
        QCOMPARE(decodeMeetings(readAll(chosen + "/meetings.json")), QList{mine});
    }
};

QTEST_GUILESS_MAIN(TestMeetingStore)
#include "tst_meeting_store.moc"
