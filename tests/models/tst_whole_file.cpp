#include "PrivateFiles.h"
#include "UserDefaults.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A file of the app's in a folder that someone else can write to (a shared or synced
// workspace) may be replaced by a link to one of the user's own files: the app's next save
// must not write the user's meetings over ~/.bashrc.
class TestWholeFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void writesWholeAndUserOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("meetings.json");
        QCOMPARE(WholeFile::write(path, "first"), std::nullopt);
        QCOMPARE(WholeFile::write(path, "second"), std::nullopt);
        QCOMPARE(readAll(path), QByteArray("second"));
        QCOMPARE(QFileInfo(path).permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"meetings.json"}); // no temporary left
        QVERIFY(WholeFile::write(dir.filePath("missing/meetings.json"), "x")); // a reason, nothing written
    }

    void linksAreNeverWrittenThrough_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("target"); // "own", "readOnly" or "dangling"
        for (const char *writer : {"userOnly", "default", "settings"})
            for (const char *target : {"own", "readOnly", "dangling"})
                QTest::addRow("%s, link to %s file", writer, target) << QString::fromLatin1(writer) << QString::fromLatin1(target);
    }

    void linksAreNeverWrittenThrough()
    {
        QFETCH(QString, writer);
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString victim = dir.filePath("home/.bashrc");
        QVERIFY(QDir().mkpath(dir.filePath("home")));
        QVERIFY(QDir().mkpath(dir.filePath("shared")));
        if (target != "dangling") {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"export\": \"PATH\"}\n");
            file.close();
            if (target == "readOnly")
                QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        }
        const QString path = dir.filePath("shared/file.json");
        QVERIFY(QFile::link(victim, path));

        QString told;
        if (writer == "settings") {
            std::unique_ptr<UserDefaults> defaults = UserDefaults::openFile(path);
            QSignalSpy failed(defaults.get(), &UserDefaults::writeFailed);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("symbolic link"));
            defaults->setValue("jiraEmail", "a@b.c");
            QTRY_COMPARE(failed.size(), 1); // the deferred write, told
            told = failed.first().first().toString();
        } else {
            const auto access = writer == "default" ? WholeFile::Access::Default : WholeFile::Access::UserOnly;
            told = WholeFile::write(path, "{\"meetings\": []}", access).value_or(QString());
        }
        QVERIFY2(told.contains("symbolic link"), qPrintable(told));
        QVERIFY(QFileInfo(path).isSymLink()); // the link itself is left for the user to see
        if (target == "dangling")
            QVERIFY(!QFileInfo::exists(victim));
        else
            QCOMPARE(readAll(victim), QByteArray("{\"export\": \"PATH\"}\n"));
        QCOMPARE(QDir(dir.filePath("shared")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"file.json"});
    }

    // The meetings lock and the instance socket go to a folder of the user's alone: the runtime
    // folder when it is the user's own, else the cache folder; never a name in a shared folder
    // that another user could have made first.
    void runtimeFilesGoWhereNoOneElseCanBe_data()
    {
        QTest::addColumn<QString>("runtime"); // "private", "unset", "open to all", "another user's"
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("the user's own runtime folder") << "private" << true;
        QTest::newRow("no runtime folder") << "unset" << false;
        QTest::newRow("a runtime folder anyone may enter") << "open to all" << false;
        QTest::newRow("another user's runtime folder") << "another user's" << false;
    }

    void runtimeFilesGoWhereNoOneElseCanBe()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, inRuntime);
        QTemporaryDir dir;
        const QString folder = dir.filePath("runtime");
        QVERIFY(QDir().mkdir(folder));
        if (runtime == "private") {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        } else if (runtime == "open to all") {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        } else if (runtime == "another user's") {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        if (runtime == "unset")
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        const QString chosen = PrivateFiles::runtimeFolder();
        qputenv("XDG_RUNTIME_DIR", previous);

        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        QCOMPARE(chosen, QDir(inRuntime ? folder : cache).filePath("quorvella"));
        QVERIFY(PrivateFiles::isPrivateFolder(chosen, false));
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_whole_file.moc"
