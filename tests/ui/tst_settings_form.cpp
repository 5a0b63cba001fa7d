/*
 * Exercises SettingsForm over the real AppConfig, AuthService, MeetingStore, UpdateChecker and
 * TourController. It uses an in-memory keychain and fakes for running apps, accessibility, URL
 * opening, file reveal, and an HTTP site that serves the update information. Showing the form
 * starts an edit session in AppConfig: edits mark it dirty, Save moves the point a discard returns
 * to, and keychain secrets are never lost when the keychain cannot be read. Other tests cover the
 * help and account lines, folder choice and reveal, the tour, the accessibility grant with its
 * asynchronous reads, update checks, and the accessibility tree scan, which runs off the main
 * thread and writes a dump file.
 */
#include "AppConfig.h"
#include "AuthService.h"
#include "AuthUser.h"
#include "FakeAccessibility.h"
#include "FakeDesktop.h"
#include "FakeHttpServer.h"
#include "FakeRunningApps.h"
#include "MeetingStore.h"
#include "MemoryKeychain.h"
#include "SettingsForm.h"
#include "SpeakerDetection.h"
#include "TourController.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

namespace {

// Process id the scan test gives the fake meeting application.
constexpr qint64 zoomPid = 10;

// Records the threads the tree is read on, and counts the reads of the grant.
class ThreadRecordingAccessibility : public FakeAccessibility {
public:
    // Calls waitForJobs before the mutex and thread list below are destroyed, since application()
    // uses both.
    ~ThreadRecordingAccessibility() override { waitForJobs(); }
    // Counts every read of the grant, with or without a prompt. The counter is atomic because the
    // tests read it while other threads can increment it.
    bool isTrusted(bool prompt) override
    {
        ++trustReads;
        return FakeAccessibility::isTrusted(prompt);
    }
    std::atomic<int> trustReads = 0;
    // Notes the calling thread under the lock, then answers as the base fake does.
    ElementPtr application(qint64 pid) override
    {
        QMutexLocker lock(&m_threadsLock);
        threads.append(QThread::currentThread());
        return FakeAccessibility::application(pid);
    }
    // Returns a copy taken under the lock, so the caller can iterate it while reads continue.
    QList<QThread *> readThreads()
    {
        QMutexLocker lock(&m_threadsLock);
        return threads;
    }

private:
    QMutex m_threadsLock;
    QList<QThread *> threads;
};

// The real settings over a keychain in memory, in a temporary home.
struct Fixture {
    // Declaration order is construction order: the settings file needs home, and each service
    // needs the settings, keychain and network declared before it.
    QTemporaryDir home;
    QSettings defaults{home.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    MemoryKeychain keychain;
    AppConfig config{defaults, keychain, home.path()};
    QNetworkAccessManager network;
    AuthService auth{&network, &defaults, &keychain, QUrl()};
    MeetingStore store{defaults, home.path()};
    FakeRunningApps apps;
    ThreadRecordingAccessibility accessibility;
    // Starts from the grant as read now and follows the fake's announcements of trust changes.
    AccessibilityTrust trust{AccessibilityTrust::readFrom(accessibility), &accessibility.trustChanges()};
    SpeakerDetection detection{apps, accessibility};
    FakeUrlOpener opener;
    FakeFileReveal reveal;
    // The handler reads appcast on each request, so a test can set it after the server starts. The
    // this capture relies on the Fixture not being moved.
    FakeHttpServer site{[this](const FakeHttpServer::Request &) { return appcast; }, FakeHttpServer::Transport::Tls};
    FakeHttpServer::Response appcast;
    // Update checks go to the fake site's address.
    UpdateChecker updates{network, site.baseUrl()};
    QList<AppUpdate> offered;
    TourController tour{defaults};
    // Created in the constructor body, after every member it points to.
    std::unique_ptr<SettingsForm> form;

    Fixture()
    {
        site.trustInThisProcess();
        // offerUpdate records every update the form passes on, so updateCheck can count them.
        form = std::make_unique<SettingsForm>(SettingsForm::Services{.config = &config,
                                                                     .auth = &auth,
                                                                     .meetingStore = &store,
                                                                     .speakerDetection = &detection,
                                                                     .accessibility = &accessibility,
                                                                     .accessibilityTrust = &trust,
                                                                     .urlOpener = &opener,
                                                                     .fileReveal = &reveal,
                                                                     .tour = &tour,
                                                                     .updateChecker = &updates,
                                                                     .offerUpdate = [this](const AppUpdate &update) { offered.append(update); },
                                                                     .documentsFolder = home.path()});
    }

    void signIn(const AuthUser &user)
    {
        // Stores the user as JSON under the cache key, then runs restore to completion so auth
        // reports that user at once.
        defaults.setValue(QLatin1String(AuthUser::cacheKey), QString::fromUtf8(user.toJson()));
        QCoro::waitFor(auth.restore());
    }
};

using Edit = std::function<void(AppConfig &)>;

} // namespace

// Lets Edit callables be used as QTest data columns.
Q_DECLARE_METATYPE(Edit)

class TestSettingsForm : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test; test mode sends QStandardPaths locations to test directories instead
    // of the user's own.
    void init() { QStandardPaths::setTestModeEnabled(true); }

    void showingStartsACleanEditSession()
    {
        Fixture f;
        f.config.setAccuracyLevel(QStringLiteral("fastest"));
        // A value set before show is part of the snapshot, so the config is not dirty.
        f.form->show();
        QVERIFY(!f.config.isDirty());
        f.config.setAccuracyLevel(QStringLiteral("balanced"));
        QVERIFY(f.config.isDirty());
        // Showing the form again takes a new snapshot at the values of that moment.
        f.form->show();
        QVERIFY(!f.config.isDirty());
    }

    void everyFieldMarksDirtyAndDiscardRestoresIt_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<Edit>("check");
        // Each row pairs an edit with the value expected after discarding it: either the default
        // or the keychain contents seeded by the test.
        QTest::newRow("accuracy") << Edit([](AppConfig &c) { c.setAccuracyLevel(QStringLiteral("fastest")); })
                                  << Edit([](AppConfig &c) { QCOMPARE(c.accuracyLevel(), QStringLiteral("accurate")); });
        QTest::newRow("language") << Edit([](AppConfig &c) { c.setUserLanguage(QStringLiteral("lv")); })
                                  << Edit([](AppConfig &c) { QCOMPARE(c.userLanguage(), QStringLiteral("auto")); });
        QTest::newRow("provider") << Edit([](AppConfig &c) { c.setSummarizerProvider(SummarizerProvider::openai); })
                                  << Edit([](AppConfig &c) { QCOMPARE(c.summarizerProvider(), SummarizerProvider::none); });
        QTest::newRow("provider key") << Edit([](AppConfig &c) { c.setSummarizerApiKey(QStringLiteral("sk-new")); })
                                      << Edit([](AppConfig &c) { QCOMPARE(c.summarizerApiKey(), QStringLiteral("sk-old")); });
        QTest::newRow("linear key") << Edit([](AppConfig &c) { c.setLinearApiKey(QString()); })
                                    << Edit([](AppConfig &c) { QCOMPARE(c.linearApiKey(), QStringLiteral("lin-old")); });
        QTest::newRow("jira domain") << Edit([](AppConfig &c) { c.setJiraDomain(QStringLiteral("acme.example")); })
                                     << Edit([](AppConfig &c) { QCOMPARE(c.jiraDomain(), QString()); });
    }

    void everyFieldMarksDirtyAndDiscardRestoresIt()
    {
        QFETCH(Edit, edit);
        QFETCH(Edit, check);
        Fixture f;
        // Seeded before show, so the snapshot holds these secrets.
        f.keychain.items = {{QStringLiteral("summarizerApiKey"), QStringLiteral("sk-old")},
                            {QStringLiteral("linearApiKey"), QStringLiteral("lin-old")}};
        f.form->show();
        QSignalSpy dirty(&f.config, &AppConfig::isDirtyChanged);
        edit(f.config);
        QVERIFY(f.config.isDirty());
        // The edit emits isDirtyChanged exactly once.
        QCOMPARE(dirty.size(), 1);
        f.config.discardEdits();
        QVERIFY(!f.config.isDirty());
        check(f.config);
        // Setting a key writes the keychain at once, as apiKeyFieldOnlyForACloudProvider shows, so
        // discard must also put the old secrets back there.
        QCOMPARE(f.keychain.items.value(QStringLiteral("summarizerApiKey")), QStringLiteral("sk-old"));
        QCOMPARE(f.keychain.items.value(QStringLiteral("linearApiKey")), QStringLiteral("lin-old"));
    }

    void saveClearsDirtyAndShowsSavedForAWhile()
    {
        Fixture f;
        f.form->show();
        f.config.setUserLanguage(QStringLiteral("de"));
        QSignalSpy saved(f.form.get(), &SettingsForm::savedChanged);
        f.form->save();
        QVERIFY(!f.config.isDirty());
        // saved turns on at once and off again by itself after savedMilliseconds, and the spy sees
        // both changes.
        QVERIFY(f.form->saved());
        QTRY_VERIFY_WITH_TIMEOUT(!f.form->saved(), SettingsForm::savedMilliseconds + 2000);
        QCOMPARE(saved.size(), 2);
        // Save moved the point a discard returns to; edit tracking stays on.
        f.config.setUserLanguage(QStringLiteral("fr"));
        QVERIFY(f.config.isDirty());
        f.config.discardEdits();
        QCOMPARE(f.config.userLanguage(), QStringLiteral("de"));
    }

    // A key the keyring refuses is not shown as saved: Save stays enabled, the field keeps
    // the typed key, and the footer says why until a Save that works.
    void aKeyTheKeyringRefusesShowsTheSaveFailure()
    {
        Fixture f;
        f.form->show();
        // The keychain refuses writes from here on, including the key set next.
        f.keychain.failing = true;
        f.config.setSummarizerApiKey(QStringLiteral("sk-new"));
        f.form->save();
        QVERIFY(!f.form->saved());
        QVERIFY(f.config.isDirty());
        QCOMPARE(f.config.summarizerApiKey(), QStringLiteral("sk-new"));
        QCOMPARE(f.form->saveProblem(), QStringLiteral("Couldn't save the cloud model's API key in your keyring. Unlock "
                                                       "the keyring, or start one, and save again."));
        f.keychain.failing = false;
        f.form->save();
        QVERIFY(f.form->saved());
        // A Save that works clears the problem and stores the key.
        QCOMPARE(f.form->saveProblem(), QString());
        QCOMPARE(f.keychain.items.value(QStringLiteral("summarizerApiKey")), QStringLiteral("sk-new"));
    }

    // A keyring that cannot be read (locked) must not lose its items through Save or
    // Discard, even though the form shows the secrets as empty.
    void aLockedKeychainIsNeverWiped()
    {
        Fixture f;
        const QHash<QString, QString> stored{{QStringLiteral("linearApiKey"), QStringLiteral("lin")},
                                             {QStringLiteral("githubToken"), QStringLiteral("gh")},
                                             {QStringLiteral("tok_notion"), QStringLiteral("secret_n")},
                                             {QStringLiteral("sec_trello"), QStringLiteral("trello-key")}};
        f.keychain.items = stored;
        // Reads fail too, so the form shows the secrets as empty.
        f.keychain.failing = true;
        f.form->show();
        QCOMPARE(f.config.linearApiKey(), QString());
        f.config.setAccuracyLevel(QStringLiteral("fastest"));
        // Save stores the accuracy but must not write the empty secrets over the stored ones.
        f.form->save();
        f.config.setAccuracyLevel(QStringLiteral("balanced"));
        f.keychain.failing = false; // unlocked meanwhile: a discard could now write
        f.config.discardEdits();
        // Discard returns to the saved value, and with the keychain now writable it still leaves
        // the keychain items as they were.
        QCOMPARE(f.config.accuracyLevel(), QStringLiteral("fastest"));
        QCOMPARE(f.keychain.items, stored);
    }

    void accuracyHelpFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("start");
        QTest::newRow("fastest") << "fastest" << "Quickest transcription";
        QTest::newRow("balanced") << "balanced" << "A lighter, faster option";
        QTest::newRow("accurate") << "accurate" << "The default — the best";
        // An unknown stored level gets the balanced help.
        QTest::newRow("unknown stored value") << "turbo" << "A lighter, faster option";
    }

    void accuracyHelpFollowsTheSetting()
    {
        QFETCH(QString, level);
        QFETCH(QString, start);
        Fixture f;
        // The form is never shown here: the help follows the config directly and emits once per
        // change.
        QSignalSpy changed(f.form.get(), &SettingsForm::accuracyHelpChanged);
        f.config.setAccuracyLevel(level);
        QCOMPARE(changed.size(), 1);
        QVERIFY2(f.form->accuracyHelp().startsWith(start), qPrintable(f.form->accuracyHelp()));
    }

    void apiKeyFieldOnlyForACloudProvider()
    {
        Fixture f;
        QVERIFY(!f.form->showsApiKey());
        f.config.setSummarizerProvider(SummarizerProvider::anthropic);
        QVERIFY(f.form->showsApiKey());
        f.config.setSummarizerApiKey(QStringLiteral("sk-a"));
        f.config.setSummarizerProvider(SummarizerProvider::none);
        QVERIFY(!f.form->showsApiKey());
        // Hiding the field does not remove the key, which the setter already stored.
        QCOMPARE(f.keychain.items.value(QStringLiteral("summarizerApiKey")), QStringLiteral("sk-a"));
    }

    void accountLines()
    {
        Fixture f;
        QVERIFY(!f.form->signedIn());
        QSignalSpy changed(f.form.get(), &SettingsForm::accountChanged);
        // With an empty third value the account line falls back to the email; signing in again
        // with a name shows the name.
        f.signIn({QStringLiteral("u1"), QStringLiteral("ann@example.com"), QString()});
        QVERIFY(changed.size() >= 1);
        QVERIFY(f.form->signedIn());
        QCOMPARE(f.form->signedInAs(), QStringLiteral("ann@example.com"));
        QCOMPARE(f.form->accountEmail(), QStringLiteral("ann@example.com"));
        f.signIn({QStringLiteral("u1"), QStringLiteral("ann@example.com"), QStringLiteral("Ann Lee")});
        QCOMPARE(f.form->signedInAs(), QStringLiteral("Ann Lee"));
        f.form->signOut();
        // Sign-out completes asynchronously, hence the wait.
        QTRY_VERIFY(!f.form->signedIn());
    }

    void choosingFolders()
    {
        Fixture f;
        f.form->show();
        const QString workspace = f.home.filePath(QStringLiteral("Shared/Team"));
        QSignalSpy pathChanged(f.form.get(), &SettingsForm::workspaceFolderPathChanged);
        f.form->chooseWorkspaceFolder(QUrl::fromLocalFile(workspace));
        // The row follows once the store has moved the meetings there.
        QTRY_COMPARE(f.form->workspaceFolderPath(), workspace);
        QVERIFY(pathChanged.size() >= 2);
        // The workspace folder is written to the settings straight away, not held as an edit.
        QCOMPARE(f.defaults.value(QStringLiteral("workspaceFolderPath")).toString(), workspace);

        const QString transcripts = f.home.filePath(QStringLiteral("Notes"));
        f.form->chooseTranscriptsFolder(QUrl::fromLocalFile(transcripts));
        QCOMPARE(f.config.transcriptsFolderPath(), transcripts);
        // The transcripts folder, unlike the workspace, is an edit of the session and marks it
        // dirty.
        QVERIFY(f.config.isDirty());

        // A cancelled dialog gives no URL and changes nothing.
        f.form->chooseWorkspaceFolder(QUrl());
        f.form->chooseTranscriptsFolder(QUrl());
        QCOMPARE(f.form->workspaceFolderPath(), workspace);
        QCOMPARE(f.config.transcriptsFolderPath(), transcripts);
    }

    void showTourStartsAtTheFirstStep()
    {
        Fixture f;
        f.tour.start();
        f.tour.next();
        f.tour.next();
        // Restarts from step 0 although the tour stood at its third step.
        f.form->showTour();
        QCOMPARE(f.tour.stage(), TourController::Touring);
        QCOMPARE(f.tour.index(), 0);
    }

    void accessibilityGrant()
    {
        Fixture f;
        f.accessibility.setTrusted(false);
        f.form->show();
        // Showing the form starts a read of the grant without prompting, and the wait covers its
        // asynchronous answer.
        QTRY_VERIFY(f.accessibility.trustReads > 0);
        QCOMPARE(f.accessibility.promptCount(), 0);
        QVERIFY(!f.form->accessibilityGranted());
        f.form->grantAccessibility();
        // Only the explicit grant prompts, and only once.
        QTRY_COMPARE(f.accessibility.promptCount(), 1);
        // Switched on by the desktop, which announces it: shown without a rebuild of the form.
        f.accessibility.setTrusted(true);
        QTRY_VERIFY(f.form->accessibilityGranted());
        // A later read wins even when an earlier one answers after it.
        for (int i = 0; i < 20; ++i)
            f.form->show();
        f.accessibility.setTrusted(false);
        QTRY_VERIFY(!f.form->accessibilityGranted());
        // A late answer from an earlier read must not turn the grant back on.
        QTest::qWait(50);
        QVERIFY(!f.form->accessibilityGranted());

        // A change of what the form shows is no reason to ask the bus again.
        QTRY_COMPARE(f.trust.isTrusted(), false);
        QTest::qWait(50); // the reads asked for above have all answered
        const int reads = f.accessibility.trustReads;
        f.config.setUserLanguage(QStringLiteral("de"));
        f.config.setAccuracyLevel(QStringLiteral("fastest"));
        QCoreApplication::processEvents();
        // Settings changes made after the reads settle must not start another read of the grant.
        QCOMPARE(f.accessibility.trustReads, reads);
    }

    void revealOpensTheFolders()
    {
        Fixture f;
        f.form->revealWorkspaceFolder();
        f.form->revealTranscriptsFolder();
        // Both folders go to the URL opener, the workspace first.
        QCOMPARE(f.opener.opened, (QList<QUrl>{f.store.folderURL(), f.config.transcriptsFolderURL()}));
        // The transcripts folder exists afterwards, so the opener has a folder to show.
        QVERIFY(QDir(f.config.transcriptsFolderPath()).exists());
    }

    // Three outcomes: a newer version goes to the coordinator's offer; no newer version
    // says so; a check that could not be made says why and never claims the latest.
    void updateCheck_data()
    {
        QTest::addColumn<QByteArray>("appcast");
        QTest::addColumn<bool>("serverGone");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("offers");
        // No "//" in the source text of this row: moc would read the rest of the line as a comment.
        QTest::newRow("newer") << QByteArray("{\"version\": \"9.1\", \"notes\": \"Faster\", \"url\": \"https:\\/\\/example.com/q.deb\"}")
                               << false << "" << false << 1;
        // Version "0" counts as not newer, so nothing is offered.
        QTest::newRow("up to date") << QByteArray(R"({"version": "0"})") << false << "You're on the latest version."
                                    << false << 0;
        QTest::newRow("unreadable answer") << QByteArray("<html>busy</html>") << false
                                           << "Could not check for updates: The update information is not readable."
                                           << true << 0;
        // The reason that follows the prefix varies, so only the prefix is compared, and the check
        // below requires that some reason follows it.
        QTest::newRow("no server") << QByteArray() << true << "Could not check for updates: " << true << 0;
    }

    void updateCheck()
    {
        QFETCH(QByteArray, appcast);
        QFETCH(bool, serverGone);
        QFETCH(QString, status);
        QFETCH(bool, failed);
        QFETCH(int, offers);
        Fixture f;
        // Set before the check; the fake site answers every request with this response.
        f.appcast = FakeHttpServer::Response::json(200, appcast);
        if (serverGone)
            f.site.stop();
        f.form->checkForUpdates();
        // checkingUpdate is true as soon as the call returns, before any answer arrives.
        QVERIFY(f.form->checkingUpdate());
        // The timeout is generous because the answer travels over TLS from the fake site.
        QTRY_VERIFY_WITH_TIMEOUT(!f.form->checkingUpdate(), 10000);
        if (status.isEmpty())
            QVERIFY(f.form->updateStatus().isEmpty());
        else
            QVERIFY2(f.form->updateStatus().startsWith(status), qPrintable(f.form->updateStatus()));
        // A failure always says why.
        QVERIFY(!serverGone || f.form->updateStatus().size() > status.size());
        QCOMPARE(f.form->updateFailed(), failed);
        QCOMPARE(f.offered.size(), offers);
        if (offers)
            QCOMPARE(f.offered.first().version, QStringLiteral("9.1"));
    }

    void scanWithoutAccessOrMeeting()
    {
        Fixture f;
        f.accessibility.setTrusted(false);
        // Without the grant, the scan ends with a message to turn accessibility on.
        f.form->scan();
        QTRY_VERIFY(!f.form->scanning());
        QVERIFY(f.form->axMessage().startsWith(QStringLiteral("Turn on accessibility")));

        f.accessibility.setTrusted(true);
        // With the grant but no meeting application running, the scan reports that none was found.
        f.form->scan();
        QTRY_VERIFY(!f.form->scanning());
        QVERIFY(f.form->axMessage().startsWith(QStringLiteral("No meeting found")));
    }

    // The walk runs off the main thread: the form keeps handling events and shows
    // progress until the file is written.
    void scanWritesTheTreeOffTheMainThread()
    {
        Fixture f;
        // A running process with pid 10 and an accessibility tree of a single application element.
        f.apps.launch({zoomPid, QStringLiteral("zoom"), QStringLiteral("zoom")});
        f.accessibility.setApplication(
            zoomPid, FakeElement::fromJson(QJsonDocument::fromJson(R"({"AXRole": "AXApplication", "AXTitle": "Zoom"})").object()));
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        // Ticks arrive only while the main thread runs its event loop.
        ticker.start(50);

        f.form->scan();
        QVERIFY(f.form->scanning());
        f.form->scan(); // ignored while one runs
        QTRY_VERIFY_WITH_TIMEOUT(!f.form->scanning(), 10000);

        // More than five ticks at 50 ms means the event loop ran for over 250 ms while the test
        // waited on the scan.
        QVERIFY2(ticks > 5, "the main thread kept running during the scan");
        const QList<QThread *> threads = f.accessibility.readThreads();
        QVERIFY(!threads.isEmpty());
        for (QThread *thread : threads)
            QVERIFY(thread != QThread::currentThread());
        // The dump is written inside the documents folder given to the form.
        const QString file = f.home.filePath(QStringLiteral("Quorvella/ax-dump.txt"));
        QVERIFY(QFile::exists(file));
        // Exactly one file is revealed, which fits the second scan call having been ignored.
        QCOMPARE(f.reveal.revealed, QStringList{file});
        QCOMPARE(f.form->axMessage(),
                 QStringLiteral("Saved ax-dump.txt — revealing in the file manager. Send it over to improve detection."));
    }
};

QTEST_GUILESS_MAIN(TestSettingsForm)
#include "tst_settings_form.moc"
