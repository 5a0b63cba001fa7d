#include "AppConfig.h"
#include "FileSizeLimit.h"
#include "MemoryKeychain.h"
#include "SecretServiceKeychain.h"
#include "TestKeyring.h"
#include "UserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestAppConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    MemoryKeychain m_keychain;

    QString defaultsPath() const { return m_dir->filePath(QStringLiteral("defaults.json")); }
    QString documents() const { return m_dir->filePath(QStringLiteral("Documents")); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_keychain = MemoryKeychain();
    }

    void firstLaunchDefaults()
    {
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        QCOMPARE(config.jiraDomain(), QString());
        QCOMPARE(config.accuracyLevel(), QStringLiteral("accurate"));
        QCOMPARE(config.userLanguage(), QStringLiteral("auto"));
        QCOMPARE(config.summarizerProvider(), SummarizerProvider::none);
        QVERIFY(config.trackerTargets().isEmpty());
        QCOMPARE(config.transcriptsFolderPath(), QDir(documents()).filePath("Quorvella/Transcripts"));
        QCOMPARE(config.trackerTarget(TicketSystem::linear), QString());
        QCOMPARE(m_keychain.reads, 0); // construction never touches the keychain
        QVERIFY(!defaults->contains("jiraDomain")); // nor writes anything back
    }

    void settingsSurviveARestartWithTheirTypes()
    {
        {
            auto defaults = UserDefaults::openFile(defaultsPath());
            AppConfig config(*defaults, m_keychain, documents());
            config.setJiraDomain(QStringLiteral("acme.atlassian.net"));
            config.setAccuracyLevel(QStringLiteral("fastest"));
            config.setSummarizerProvider(SummarizerProvider::openai);
            config.setTrackerTargets({{QStringLiteral("linear"), QStringLiteral("team-1")}});
            defaults->setValue("didSeedSampleMeeting", true);
            QVERIFY(!config.isDirty()); // outside an edit session
        }
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        QCOMPARE(config.jiraDomain(), QStringLiteral("acme.atlassian.net"));
        QCOMPARE(config.accuracyLevel(), QStringLiteral("fastest"));
        QCOMPARE(config.summarizerProvider(), SummarizerProvider::openai);
        QCOMPARE(config.trackerTarget(TicketSystem::linear), QStringLiteral("team-1"));
        QCOMPARE(defaults->value("didSeedSampleMeeting").typeId(), QMetaType::Bool);
        QCOMPARE(defaults->value("trackerTargets").typeId(), QMetaType::QVariantMap);
    }

    void storedValuesOfTheWrongShapeReadAsDefaults()
    {
        {
            auto defaults = UserDefaults::openFile(defaultsPath());
            defaults->setValue("summarizerProvider", "Anthropic");
            defaults->setValue("trackerTargets", QVariantMap{{"linear", 5}});
            defaults->setValue("jiraDomain", true);
        }
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        QCOMPARE(config.summarizerProvider(), SummarizerProvider::none);
        QVERIFY(config.trackerTargets().isEmpty());
        QCOMPARE(config.jiraDomain(), QString());
    }

    void corruptDefaultsFileIsKeptAside()
    {
        QFile file(defaultsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        file.close();
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        QCOMPARE(config.accuracyLevel(), QStringLiteral("accurate"));
        config.setJiraEmail(QStringLiteral("a@b.c"));
        defaults->sync();
        const QStringList aside = QDir(m_dir->path()).entryList({"defaults.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(m_dir->filePath(aside[0]));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{not json"));
        // The new file is the user's alone, as a first one is.
        QCOMPARE(QFileInfo(defaultsPath()).permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
    }

    // The app's own open path: the file QSettings itself would use, read once, so that a
    // damaged file is seen, set aside and told.
    void damagedUserFileIsSetAsideOnTheAppsOwnPath()
    {
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toUtf8());
        const QString path = UserDefaults::userFilePath();
        const QString located =
            QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvella"), QStringLiteral("Quorvella")).fileName();
        const QByteArray cut = "{\"workspaceFolderPath\": \"/home/me/Sha";
        writeAll(path, cut);
        auto defaults = UserDefaults::open();
        defaults->setValue("jiraEmail", "a@b.c");
        defaults->sync();
        qputenv("XDG_CONFIG_HOME", previous);

        QCOMPARE(QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName(),
                 QFileInfo(located).path() + "/" + QFileInfo(located).completeBaseName());
        const QStringList aside = QDir(QFileInfo(path).path()).entryList({"Quorvella.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        const QString asidePath = QFileInfo(path).dir().filePath(aside[0]);
        QCOMPARE(readAll(asidePath), cut);
        QVERIFY(defaults->openProblem());
        QVERIFY2(defaults->openProblem()->contains(asidePath), qPrintable(*defaults->openProblem()));
        QCOMPARE(UserDefaults::openFile(path)->value("jiraEmail").toString(), QStringLiteral("a@b.c"));
    }

    // A full disk: the write fails whole, the file keeps what it held, the failure is told,
    // and the values reach the file once there is room again. Large values go past Qt's
    // write buffer, small ones meet the full disk only when it is flushed.
    void aWriteThatDoesNotFitKeepsTheOldFile_data()
    {
        QTest::addColumn<qsizetype>("valueSize");
        QTest::newRow("short write") << qsizetype(64 * 1024);
        QTest::newRow("failed flush") << qsizetype(200);
    }

    void aWriteThatDoesNotFitKeepsTheOldFile()
    {
        QFETCH(qsizetype, valueSize);
        auto defaults = UserDefaults::openFile(defaultsPath());
        defaults->setValue("workspaceFolderPath", "/home/me/Shared");
        defaults->setValue("jiraDomain", QString(300, QLatin1Char('d'))); // room for QSettings' lock file
        defaults->sync();
        const QByteArray before = readAll(defaultsPath());
        QSignalSpy failed(defaults.get(), &UserDefaults::writeFailed);
        {
            const FileSizeLimit limit(before.size() + 20);
            defaults->setValue("jiraEmail", QString(valueSize, QLatin1Char('x')));
            QTRY_COMPARE(failed.count(), 1);
        }
        QCOMPARE(readAll(defaultsPath()), before);
        const QString message = failed[0][0].toString();
        QVERIFY2(message.contains(defaultsPath()) && message.contains("File too large"), qPrintable(message));

        defaults->setValue("userLanguage", "de");
        QTRY_VERIFY(readAll(defaultsPath()).contains("xxxxxxxx"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(UserDefaults::openFile(defaultsPath())->value("workspaceFolderPath").toString(), QStringLiteral("/home/me/Shared"));
    }

    // A link made and removed at the file's name as fast as a thread can, while the store
    // writes: whatever the timing, the link's target is never written, and once the link
    // is gone the values reach the file.
    void aRacingLinkIsNeverWrittenThrough()
    {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("elsewhere")));
        const QString target = m_dir->filePath(QStringLiteral("elsewhere/victim.txt"));
        writeAll(target, "keep me");
        auto defaults = UserDefaults::openFile(defaultsPath());
        const QByteArray link = QFile::encodeName(defaultsPath());
        const QByteArray pointsTo = QFile::encodeName(target);
        std::atomic<bool> stop = false;
        std::atomic<int> linksMade = 0;
        std::thread racer([&] {
            while (!stop) {
                ::unlink(link.constData());
                if (::symlink(pointsTo.constData(), link.constData()) == 0)
                    ++linksMade;
            }
        });
        for (int i = 0; i < 2000; ++i) {
            defaults->setValue("jiraDomain", QString::number(i));
            defaults->sync();
        }
        stop = true;
        racer.join();
        QVERIFY(linksMade > 0);
        QCOMPARE(readAll(target), QByteArray("keep me"));

        QFile::remove(defaultsPath());
        defaults->setValue("jiraDomain", QStringLiteral("example"));
        defaults->sync();
        QVERIFY(readAll(defaultsPath()).contains("example"));
    }

    void secretsLoadOnceWithoutWritingBack()
    {
        m_keychain.items = {{"linearApiKey", "lin"}, {"githubToken", "gh"}};
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        QCOMPARE(config.linearApiKey(), QString());
        config.beginEditing();
        config.loadSecrets();
        QCOMPARE(config.linearApiKey(), QStringLiteral("lin"));
        QCOMPARE(config.githubToken(), QStringLiteral("gh"));
        QVERIFY(!config.isDirty());
        const int readsAfterFirstLoad = m_keychain.reads;
        config.loadSecrets();
        QCOMPARE(m_keychain.reads, readsAfterFirstLoad);

        config.setGithubToken(QString()); // clearing a field removes its item
        QVERIFY(!m_keychain.items.contains("githubToken"));
        QVERIFY(config.isDirty());
    }

    void editSession()
    {
        m_keychain.items = {{"jiraApiToken", "old"}};
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        QSignalSpy dirty(&config, &AppConfig::isDirtyChanged);

        config.discardEdits(); // no session yet: only clears the flag
        QCOMPARE(m_keychain.items.value("jiraApiToken"), QStringLiteral("old"));

        config.beginEditing();
        config.setJiraDomain(config.jiraDomain()); // an equal value still counts as a change
        QVERIFY(config.isDirty());
        config.saveEdits();
        QVERIFY(!config.isDirty());

        config.setTrackerTargets({{QStringLiteral("github"), QStringLiteral("acme/app")}});
        QVERIFY(!config.isDirty()); // targets never mark dirty
        config.setUserLanguage(QStringLiteral("lv"));
        config.setJiraApiToken(QStringLiteral("new"));
        m_keychain.set(QStringLiteral("notion-token"), QStringLiteral("tok_notion")); // written by the settings window
        QVERIFY(config.isDirty());

        config.discardEdits();
        QVERIFY(!config.isDirty());
        QCOMPARE(config.userLanguage(), QStringLiteral("auto"));
        QCOMPARE(defaults->value("userLanguage").toString(), QStringLiteral("auto"));
        QVERIFY(config.trackerTargets().isEmpty());
        QCOMPARE(config.jiraApiToken(), QStringLiteral("old"));
        QCOMPARE(m_keychain.items.value("jiraApiToken"), QStringLiteral("old"));
        QTRY_VERIFY(!m_keychain.items.contains("tok_notion")); // a token added in the session is gone again

        config.setJiraEmail(QStringLiteral("x@y.z")); // the session is closed
        QVERIFY(!config.isDirty());
        QCOMPARE(dirty.count(), 4);
    }

    void unreadableKeychainIsNeverWipedByDiscard()
    {
        m_keychain.items = {{"linearApiKey", "keep"}, {"tok_trello", "trello"}, {"sec_trello", "key"}};
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        m_keychain.failing = true; // a locked Secret Service
        config.beginEditing();
        QCOMPARE(config.linearApiKey(), QString());
        config.saveEdits();
        config.setJiraDomain(QStringLiteral("x"));
        m_keychain.failing = false;
        config.discardEdits();
        QCOMPARE(m_keychain.items.value("linearApiKey"), QStringLiteral("keep"));
        QCOMPARE(m_keychain.items.value("tok_trello"), QStringLiteral("trello"));
        QCOMPARE(m_keychain.items.value("sec_trello"), QStringLiteral("key"));
        QCOMPARE(config.jiraDomain(), QString());
    }

    // The same on the session's real gnome-keyring, locked over D-Bus during the edit session.
    void lockedKeyringIsNeverWipedByDiscardOrSave()
    {
        TestKeyring keyring;
        if (!keyring.isValid())
            QSKIP("no gnome-keyring on the session bus: run through scripts/test");
        QVERIFY(keyring.store(QStringLiteral("linearApiKey"), QStringLiteral("keep")));
        QVERIFY(keyring.store(QStringLiteral("tok_trello"), QStringLiteral("trello")));
        SecretServiceKeychain keychain;
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, keychain, documents());

        QVERIFY(keyring.lock());
        config.beginEditing();
        QCOMPARE(config.linearApiKey(), QString());
        QVERIFY(keyring.unlock());
        config.saveEdits();
        config.setJiraDomain(QStringLiteral("x"));
        config.discardEdits();

        QCOMPARE(keychain.get(QStringLiteral("linearApiKey")), std::optional(QStringLiteral("keep")));
        QCOMPARE(keychain.get(QStringLiteral("tok_trello")), std::optional(QStringLiteral("trello")));
    }

    // A secret the keychain refuses to store is not reported as saved: the session stays
    // dirty with the typed value, and a later save once the keychain answers stores it.
    void aSecretTheKeychainRefusesIsNotSaved()
    {
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        QSignalSpy failed(&config, &AppConfig::saveFailed);
        config.beginEditing();
        m_keychain.failing = true;
        config.setLinearApiKey(QStringLiteral("lin-new"));
        QCOMPARE(config.saveEdits(), AppConfig::SaveOutcome::Failed);
        QVERIFY(config.isDirty());
        QCOMPARE(config.linearApiKey(), QStringLiteral("lin-new"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), QStringLiteral("Couldn't save the Linear API key in your keyring. Unlock the "
                                                         "keyring, or start one, and save again."));
        m_keychain.failing = false;
        QCOMPARE(config.saveEdits(), AppConfig::SaveOutcome::Saved);
        QVERIFY(!config.isDirty());
        QCOMPARE(m_keychain.items.value("linearApiKey"), QStringLiteral("lin-new"));
    }

    // The same on the session's real gnome-keyring: its default collection locked, then
    // unlocked; and secrets read while it was locked are read again once it is not.
    void lockedKeyringRefusesTheSaveAndIsReadAgainAfterUnlock()
    {
        TestKeyring keyring;
        if (!keyring.isValid())
            QSKIP("no gnome-keyring on the session bus: run through scripts/test");
        QVERIFY(keyring.store(QStringLiteral("githubToken"), QStringLiteral("gh-stored")));
        QVERIFY(keyring.makeDefault());
        SecretServiceKeychain keychain;
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, keychain, documents());

        QVERIFY(keyring.lock());
        config.beginEditing();
        QCOMPARE(config.githubToken(), QString());
        config.setLinearApiKey(QStringLiteral("lin-new"));
        QCOMPARE(config.saveEdits(), AppConfig::SaveOutcome::Failed);
        QVERIFY(config.isDirty());

        QVERIFY(keyring.unlock());
        config.loadSecrets();
        QCOMPARE(config.githubToken(), QStringLiteral("gh-stored"));
        QCOMPARE(config.saveEdits(), AppConfig::SaveOutcome::Saved);
        QCOMPARE(keychain.get(QStringLiteral("linearApiKey")), std::optional(QStringLiteral("lin-new")));
    }

    void transcriptsFolderIsCreatedOnDemand()
    {
        auto defaults = UserDefaults::openFile(defaultsPath());
        AppConfig config(*defaults, m_keychain, documents());
        QVERIFY(!QDir(config.transcriptsFolderPath()).exists());
        const QUrl url = config.transcriptsFolderURL();
        QVERIFY(url.isLocalFile());
        QVERIFY(QDir(config.transcriptsFolderPath()).exists());
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
