/*
 * Drives TrackerConnections and AppConfig against fake keychains and a fake Linear HTTP server to
 * check the settings page for issue trackers. Each test builds a Fixture, which hands one
 * AppConfig, one keychain, a network manager, a URL opener and the server's base URL to a
 * TrackerConnections. A token or secondary value typed there goes on to the keychain, while a
 * target goes into AppConfig and its QSettings file. Keychain writes run off the test thread, so
 * tests wait on them with QTRY_*, and PromptingKeychain's semaphore lets a test hold writes and
 * release them in a chosen order. The Linear tests set the server's reply, start a connection test
 * and wait for its result line.
 */
#include "AppConfig.h"
#include "FakeDesktop.h"
#include "FakeHttpServer.h"
#include "MemoryKeychain.h"
#include "SecretServiceKeychain.h"
#include "TestKeyring.h"
#include "TrackerConnections.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QElapsedTimer>
#include <thread>
#include <atomic>
#include <memory>

namespace {

// Keeps every write, in order, so a test sees the sequence the keystrokes produced.
class RecordingKeychain final : public Keychain {
public:
    // Real storage behind the recorder; tests read and set its items, its failing flag and its
    // threads directly.
    MemoryKeychain store;
    // Each (account, value) pair in call order, appended before the store answers, so a refused
    // write is listed too.
    QList<std::pair<QString, QString>> writes;

    Read read(const QString &account) override { return store.read(account); }
    bool set(const QString &value, const QString &account) override
    {
        writes.append({account, value});
        return store.set(value, account);
    }
    bool remove(const QString &account) override { return store.remove(account); }
};

// Holds each write until let go, as the Secret Service holds a call while the desktop's
// prompt to unlock the keyring is open.
class PromptingKeychain final : public Keychain {
public:
    RecordingKeychain recorded;
    // Starts with no permits, so every set blocks until the test releases one; each permit lets
    // one write through.
    QSemaphore answers;
    // Counted before blocking, so a test can see that a write is held at the prompt before letting
    // it go.
    std::atomic<int> asked = 0;
    // Set if any write runs on the thread that built the keychain; the tests check it stays false.
    std::atomic<bool> writtenOnTheTestThread = false;
    // Captured at construction, which in the fixture happens on the test thread.
    QThread *const testThread = QThread::currentThread();

    Read read(const QString &account) override { return recorded.read(account); }
    bool set(const QString &value, const QString &account) override
    {
        ++asked;
        if (QThread::currentThread() == testThread)
            writtenOnTheTestThread = true;
        // Blocks the calling thread until a permit is released; a write on the test thread would
        // stall the test here until another thread released one.
        answers.acquire();
        return recorded.set(value, account);
    }
    bool remove(const QString &account) override { return recorded.remove(account); }
};

// Builds a Linear-style teams reply with count nodes; for 2 it gives
// {"data":{"teams":{"nodes":[{"id":"t0","name":"Team"},{"id":"t1","name":"Team"}]}}}.
QByteArray teamsReply(int count)
{
    QByteArray nodes;
    // The comma goes only before nodes after the first, and a count of 0 leaves the array empty.
    for (int i = 0; i < count; ++i)
        nodes += (i ? "," : "") + QByteArray(R"({"id":"t)") + QByteArray::number(i) + R"(","name":"Team"})";
    return R"({"data":{"teams":{"nodes":[)" + nodes + "]}}}";
}

// Member order matters: home comes before defaults, whose file lies inside it, and keychain before
// config, which is built from it.
template <typename KeychainType = RecordingKeychain>
struct Fixture {
    QTemporaryDir home;
    QSettings defaults{home.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    KeychainType keychain;
    AppConfig config{defaults, keychain, home.path()};
    QNetworkAccessManager network;
    // Records each request's Authorization header and answers with reply as it stands when the
    // request arrives, so a test can change reply before starting a connection test.
    FakeHttpServer linear{[this](const FakeHttpServer::Request &request) {
        sentKeys.append(request.header("Authorization"));
        return reply;
    }};
    // One team unless a test sets another reply.
    FakeHttpServer::Response reply = FakeHttpServer::Response::json(200, teamsReply(1));
    QList<QByteArray> sentKeys;
    FakeUrlOpener opener;
    // Declared last, so it is destroyed first, before the config, keychain, network and opener it
    // was given pointers to.
    std::unique_ptr<TrackerConnections> trackers;

    Fixture()
    {
        // Points Linear requests at the fake server with a five-second limit; the other endpoint
        // fields keep their defaults.
        TrackerEndpoints endpoints;
        endpoints.linear = linear.baseUrl();
        endpoints.requestTimeout = std::chrono::milliseconds(5000);
        trackers = std::make_unique<TrackerConnections>(
            TrackerConnections::Services{&config, &keychain, &network, &opener, endpoints});
    }
};

} // namespace

class TestSettingsTrackers : public QObject {
    Q_OBJECT

private slots:
    void fieldsOfEachTracker_data()
    {
        QTest::addColumn<QString>("tracker");
        QTest::addColumn<QString>("tokenLabel");
        QTest::addColumn<bool>("hasSecondary");
        QTest::addColumn<QString>("targetLabel");
        QTest::newRow("notion") << "notion" << "Internal integration token" << false << "Database ID";
        QTest::newRow("gitlab") << "gitlab" << "API token" << false << "Project ID";
        QTest::newRow("asana") << "asana" << "API token" << false << "Project ID";
        QTest::newRow("trello") << "trello" << "Token" << true << "List ID";
        QTest::newRow("clickup") << "clickup" << "API token" << false << "List ID";
        QTest::newRow("monday") << "monday" << "API token" << false << "Board ID";
        QTest::newRow("shortcut") << "shortcut" << "API token" << false << "Group ID (optional)";
        QTest::newRow("todoist") << "todoist" << "API token" << false << "Project ID (optional)";
    }

    void fieldsOfEachTracker()
    {
        QFETCH(QString, tracker);
        QFETCH(QString, tokenLabel);
        QFETCH(bool, hasSecondary);
        QFETCH(QString, targetLabel);
        Fixture<> f;
        f.trackers->setTracker(tracker);
        QCOMPARE(f.trackers->tracker(), tracker);
        QCOMPARE(f.trackers->tokenLabel(), tokenLabel);
        QCOMPARE(f.trackers->hasSecondary(), hasSecondary);
        QCOMPARE(f.trackers->targetLabel(), targetLabel);
    }

    void pickerOffersTheEightKeychainTrackers()
    {
        Fixture<> f;
        // Notion is the tracker before any choice is made.
        QCOMPARE(f.trackers->tracker(), QStringLiteral("notion"));
        QStringList values;
        // Reads the value key of each choice map, in the picker's order.
        for (const QVariant &choice : TrackerConnections::trackerChoices())
            values.append(choice.toMap().value(QStringLiteral("value")).toString());
        QCOMPARE(values, (QStringList{"notion", "gitlab", "asana", "trello", "clickup", "monday", "shortcut", "todoist"}));
        // Linear and an unknown name are not among the choices, so both switches are ignored and
        // Notion stays.
        f.trackers->setTracker(QStringLiteral("linear"));
        f.trackers->setTracker(QStringLiteral("basecamp"));
        QCOMPARE(f.trackers->tracker(), QStringLiteral("notion"));
        f.trackers->setTracker(QStringLiteral("todoist"));
        QCOMPARE(f.trackers->helpLine(),
                 QStringLiteral("Add your Todoist credentials, then pick Todoist as the tracker in the task queue and Push."));
    }

    // Each keystroke is written at once and in order, off the window's thread; the last one
    // stays. None of these writes lights up Save, and clearing the field deletes the item.
    void keystrokesGoStraightToTheKeychain()
    {
        Fixture<> f;
        f.config.loadSecrets();
        f.config.beginEditing();
        // Forgets any thread recorded during setup, so only what the keystrokes cause is checked
        // against the test thread.
        f.keychain.store.threads.clear();
        for (const QString &typed : {QStringLiteral("s"), QStringLiteral("se"), QStringLiteral("sec")})
            f.trackers->setToken(typed);
        // A keystroke's write that a later one overtakes before it begins is skipped.
        const std::pair<QString, QString> lastKeystroke{"tok_notion", "sec"};
        // Waits until the final value has reached the keychain; the earlier ones may or may not
        // have been written.
        QTRY_VERIFY(!f.keychain.writes.isEmpty() && f.keychain.writes.last() == lastKeystroke);
        // Each recorded write is longer than the one before, so whatever writes happened kept the
        // typing order, for example s then sec.
        for (qsizetype i = 1; i < f.keychain.writes.size(); ++i)
            QVERIFY(f.keychain.writes[i - 1].second.size() < f.keychain.writes[i].second.size());
        QCOMPARE(f.keychain.store.items.value(QStringLiteral("tok_notion")), QStringLiteral("sec"));
        QVERIFY(!f.keychain.store.threads.contains(QThread::currentThread()));
        QVERIFY(!f.config.isDirty());

        // Trello's second field is stored under its own sec_ account, apart from the tok_ token
        // accounts.
        f.trackers->setTracker(QStringLiteral("trello"));
        f.trackers->setSecondary(QStringLiteral("k1"));
        QTRY_COMPARE(f.keychain.store.items.value(QStringLiteral("sec_trello")), QStringLiteral("k1"));

        f.trackers->setTracker(QStringLiteral("notion"));
        // Switching back shows Notion's stored token again.
        QCOMPARE(f.trackers->token(), QStringLiteral("sec"));
        f.trackers->setToken(QString());
        QTRY_VERIFY(!f.keychain.store.items.contains(QStringLiteral("tok_notion")));
        QCOMPARE(f.trackers->token(), QString());
        QVERIFY(!f.config.isDirty());
    }

    // A token the keychain refuses is kept and told: the session turns dirty, Save says why
    // and keeps the field's text (also across a switch of tracker), and a Save once the
    // keychain answers stores it.
    void aTokenTheKeychainRefusesIsTold()
    {
        Fixture<> f;
        f.config.beginEditing();
        QSignalSpy failed(&f.config, &AppConfig::saveFailed);
        // Every set on the store now fails, so the keystroke's write is refused.
        f.keychain.store.failing = true;
        f.trackers->setToken(QStringLiteral("ntn_1"));
        QTRY_VERIFY(f.config.isDirty());
        // The write goes again off the window's thread; it may have been answered already.
        QVERIFY(f.config.saveEdits() != AppConfig::SaveOutcome::Saved);
        // Whichever outcome Save gave, exactly one saveFailed arrives once the repeated write is
        // refused.
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(f.config.isDirty());
        QCOMPARE(failed[0][0].toString(), QStringLiteral("Couldn't save the Notion token in your keyring. Unlock the "
                                                         "keyring, or start one, and save again."));
        // Away to Gitlab and back: the keychain holds nothing for Notion, yet the refused text
        // comes back.
        f.trackers->setTracker(QStringLiteral("gitlab"));
        f.trackers->setTracker(QStringLiteral("notion"));
        QCOMPARE(f.trackers->token(), QStringLiteral("ntn_1"));

        f.keychain.store.failing = false;
        QSignalSpy saved(&f.config, &AppConfig::editsSaved);
        // Saved and Waiting are both accepted; the test waits for editsSaved rather than relying
        // on the returned outcome.
        QVERIFY(f.config.saveEdits() != AppConfig::SaveOutcome::Failed);
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(!f.config.isDirty());
        QCOMPARE(f.keychain.store.items.value(QStringLiteral("tok_notion")), QStringLiteral("ntn_1"));
    }

    // The same on the session's real gnome-keyring, its default collection locked over D-Bus.
    void aTokenTheLockedKeyringRefusesIsTold()
    {
        TestKeyring keyring;
        if (!keyring.isValid())
            QSKIP("no gnome-keyring on the session bus: run through scripts/test");
        // Makes the test keyring's collection the default one, so SecretServiceKeychain's writes
        // go there.
        QVERIFY(keyring.makeDefault());
        Fixture<SecretServiceKeychain> f;
        f.config.beginEditing();
        f.trackers->setTracker(QStringLiteral("trello"));
        // Locked before the key is typed, so the Trello key's write meets a locked collection.
        QVERIFY(keyring.lock());
        f.trackers->setSecondary(QStringLiteral("trello-key"));
        QTRY_VERIFY(f.config.isDirty());
        QSignalSpy failed(&f.config, &AppConfig::saveFailed);
        QVERIFY(f.config.saveEdits() != AppConfig::SaveOutcome::Saved);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed[0][0].toString().startsWith(QStringLiteral("Couldn't save the Trello API key in your keyring.")));
        QCOMPARE(f.trackers->secondary(), QStringLiteral("trello-key"));

        QVERIFY(keyring.unlock());
        QSignalSpy saved(&f.config, &AppConfig::editsSaved);
        QVERIFY(f.config.saveEdits() != AppConfig::SaveOutcome::Failed);
        QTRY_COMPARE(saved.size(), 1);
        // Read straight from the keyring, showing the value really reached it.
        QCOMPARE(f.keychain.get(QStringLiteral("sec_trello")), std::optional(QStringLiteral("trello-key")));
        // Removes the entry so the session keyring keeps nothing from the test.
        QVERIFY(f.keychain.remove(QStringLiteral("sec_trello")));
    }

    // While the keyring's prompt holds the first write, the window goes on, and of what is
    // typed meanwhile only each field's latest value is written: one prompt more at most when
    // the first is turned down, not one a keystroke.
    void aPromptingKeyringIsAskedOnceMoreNotOnceAKeystroke()
    {
        Fixture<PromptingKeychain> f;
        f.config.beginEditing();
        f.trackers->setToken(QStringLiteral("n"));
        // The first keystroke's write is now held at the prompt.
        QTRY_COMPARE(f.keychain.asked.load(), 1);
        // Typed while that write is held; the test expects these three to collapse into one write
        // of ntn_1.
        for (const QString &typed : {QStringLiteral("nt"), QStringLiteral("ntn"), QStringLiteral("ntn_1")})
            f.trackers->setToken(typed);
        f.trackers->setTracker(QStringLiteral("trello"));
        f.trackers->setSecondary(QStringLiteral("k"));
        f.trackers->setSecondary(QStringLiteral("ke"));
        // The field shows the latest text at once, although none of it is written yet.
        QCOMPARE(f.trackers->secondary(), QStringLiteral("ke"));

        // Far more permits than writes, so none of the remaining writes can block.
        f.keychain.answers.release(100);
        // n was already asked; nt and ntn are dropped for ntn_1, and k for ke, giving three writes
        // in all.
        QTRY_COMPARE(f.keychain.recorded.writes, (QList<std::pair<QString, QString>>{
                                                     {"tok_notion", "n"}, {"tok_notion", "ntn_1"}, {"sec_trello", "ke"}}));
        // One prompt for each of the three writes: the held one, Notion's latest and Trello's
        // latest.
        QCOMPARE(f.keychain.asked.load(), 3);
        f.trackers->setTracker(QStringLiteral("notion"));
        QCOMPARE(f.trackers->token(), QStringLiteral("ntn_1"));
    }

    // Save tells "Saved" only once every token it covers is stored. While the keyring's prompt
    // holds a token's write, Save says it waits; the prompt turned down, the refusal reaches
    // the footer as without a prompt. Save writes a refused token again off the window's
    // thread, behind a keystroke's write still held there, and returns without waiting.
    void aSaveWaitsForTheKeyringAndTellsHowItEnds()
    {
        Fixture<PromptingKeychain> f;
        f.config.beginEditing();
        QSignalSpy saved(&f.config, &AppConfig::editsSaved);
        QSignalSpy waiting(&f.config, &AppConfig::saveWaiting);
        QSignalSpy failed(&f.config, &AppConfig::saveFailed);
        f.trackers->setToken(QStringLiteral("ntn_1"));
        // The keystroke's write is held, so the Notion token isn't stored yet.
        QTRY_COMPARE(f.keychain.asked.load(), 1);
        f.config.setJiraDomain(QStringLiteral("acme.atlassian.net")); // lights Save
        // saveWaiting is counted right after, without QTRY, so Save emits it before returning.
        QCOMPARE(f.config.saveEdits(), AppConfig::SaveOutcome::Waiting);
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting[0][0].toString(),
                 QStringLiteral("Waiting for your keyring to save the Notion token. Unlock it to finish saving."));
        QVERIFY2(f.config.isDirty(), "saved while the token's write waits on the keyring");
        QVERIFY(saved.isEmpty());

        // Set before the release, so the held write is refused once it runs.
        f.keychain.recorded.store.failing = true; // the prompt is turned down
        f.keychain.answers.release();
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), QStringLiteral("Couldn't save the Notion token in your keyring. Unlock the "
                                                         "keyring, or start one, and save again."));
        QVERIFY(saved.isEmpty());
        QVERIFY(f.config.isDirty());
        // The field keeps the refused token.
        QCOMPARE(f.trackers->token(), QStringLiteral("ntn_1"));

        f.keychain.recorded.store.failing = false;
        // A new keystroke for Trello, whose write becomes the next one held at the prompt.
        f.trackers->setTracker(QStringLiteral("trello"));
        f.trackers->setSecondary(QStringLiteral("k"));
        QTRY_COMPARE(f.keychain.asked.load(), 2); // the keystroke's write waits on the prompt
        // Lets the writes go a while later from another thread, should Save wait for them here.
        std::thread prompt([&] {
            QThread::msleep(500);
            // Two permits: one for Trello's held keystroke and one for Save's repeat of the Notion
            // token queued behind it.
            f.keychain.answers.release(2);
        });
        QElapsedTimer saving;
        saving.start();
        // A Save that blocked on the keyring would last at least the 500 ms sleep.
        const AppConfig::SaveOutcome outcome = f.config.saveEdits();
        const qint64 took = saving.elapsed();
        // Joined before any check, since a failing QCOMPARE returns from the function and
        // destroying a joinable std::thread terminates the program.
        prompt.join();
        QCOMPARE(outcome, AppConfig::SaveOutcome::Waiting);
        // 400 ms leaves a margin under the 500 ms sleep: a Save that waited for the permits would
        // take longer.
        QVERIFY2(took < 400, qPrintable(QStringLiteral("Save waited %1 ms for the keyring").arg(took)));
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(!f.config.isDirty());
        // Still the one failure from earlier; the repeated write succeeded.
        QCOMPARE(failed.size(), 1);
        // The refused first write is listed because RecordingKeychain records before the store
        // answers; Save's repeat comes after Trello's keystroke write.
        QCOMPARE(f.keychain.recorded.writes, (QList<std::pair<QString, QString>>{
                                                 {"tok_notion", "ntn_1"}, {"sec_trello", "k"}, {"tok_notion", "ntn_1"}}));
        // Neither the keystrokes' writes nor Save's repeat ran on the test thread.
        QVERIFY(!f.keychain.writtenOnTheTestThread);
    }

    void eachTrackerKeepsItsOwnValues()
    {
        Fixture<> f;
        // Only Gitlab has a token in the keychain.
        f.keychain.store.items = {{QStringLiteral("tok_gitlab"), QStringLiteral("glpat")}};
        f.trackers->setTracker(QStringLiteral("asana"));
        f.trackers->setTarget(QStringLiteral("1200"));
        // A target goes into AppConfig and is also written as a map under trackerTargets in the
        // defaults file.
        QCOMPARE(f.config.trackerTargets().value(QStringLiteral("asana")), QStringLiteral("1200"));
        QCOMPARE(f.defaults.value(QStringLiteral("trackerTargets")).toMap().value(QStringLiteral("asana")).toString(),
                 QStringLiteral("1200"));

        // Counts tokenChanged from here on, so only the switch to Gitlab is seen.
        QSignalSpy token(f.trackers.get(), &TrackerConnections::tokenChanged);
        f.trackers->setTracker(QStringLiteral("gitlab"));
        // Switching to a tracker with a stored token emits tokenChanged once and shows glpat.
        QCOMPARE(token.size(), 1);
        QCOMPARE(f.trackers->token(), QStringLiteral("glpat"));
        // Gitlab has no target yet.
        QCOMPARE(f.trackers->target(), QString());
        f.trackers->setTarget(QStringLiteral("42"));

        f.trackers->setTracker(QStringLiteral("asana"));
        // Asana has no token, and its target 1200 is kept apart from Gitlab's 42.
        QCOMPARE(f.trackers->token(), QString());
        QCOMPARE(f.trackers->target(), QStringLiteral("1200"));
        // An emptied target stays as an empty entry.
        f.trackers->setTarget(QString());
        QVERIFY(f.config.trackerTargets().contains(QStringLiteral("asana")));
        // Emptying Asana's target leaves Gitlab's alone.
        QCOMPARE(f.config.trackerTargets().value(QStringLiteral("gitlab")), QStringLiteral("42"));
    }

    void linearTestNeedsAKey()
    {
        Fixture<> f;
        // A fresh config has no Linear key, so the test can't start.
        QVERIFY(!f.trackers->canTestLinear());
        QSignalSpy can(f.trackers.get(), &TrackerConnections::canTestLinearChanged);
        f.config.setLinearApiKey(QStringLiteral("l"));
        // Setting the key in AppConfig reaches TrackerConnections, which emits the change exactly
        // once.
        QCOMPARE(can.size(), 1);
        QVERIFY(f.trackers->canTestLinear());
        QCOMPARE(f.trackers->linearKeyLinkText(), QStringLiteral("Create a key → linear.app/settings/account/security"));
        // Goes through the fake opener, so no browser starts and the URL is recorded.
        f.trackers->openLinearKeyPage();
        QCOMPARE(f.opener.opened, QList<QUrl>{QUrl("https://linear.app/settings/account/security")});
    }

    void linearConnectionTest_data()
    {
        // Each row pairs a reply from the fake server with the start of the result line it should
        // give; a 200 carrying an errors array fails like an HTTP error, and one team takes the
        // singular.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("passed");
        QTest::newRow("one team") << 200 << teamsReply(1) << "✓ Connected — 1 team" << true;
        QTest::newRow("three teams") << 200 << teamsReply(3) << "✓ Connected — 3 teams" << true;
        QTest::newRow("no team") << 200 << teamsReply(0) << "✓ Connected — 0 teams" << true;
        QTest::newRow("wrong key") << 200
                                   << QByteArray(R"({"errors":[{"message":"Authentication required, not authenticated"}]})")
                                   << "✗ Authentication required, not authenticated" << false;
        QTest::newRow("server error") << 500 << QByteArray("{}") << "✗ HTTP 500" << false;
    }

    void linearConnectionTest()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(bool, passed);
        Fixture<> f;
        // The fake server answers this row's status and body.
        f.reply = FakeHttpServer::Response::json(status, body);
        f.config.setLinearApiKey(QStringLiteral("lin_api_key"));
        f.trackers->testLinear();
        // Right after the call the test is running and a second one can't be started.
        QVERIFY(f.trackers->linearTesting());
        QVERIFY(!f.trackers->canTestLinear());
        // Ten seconds, above the five-second request timeout set in the fixture.
        QTRY_VERIFY_WITH_TIMEOUT(!f.trackers->linearTesting(), 10000);
        // Only the start of the line is compared; the whole line is printed on failure.
        QVERIFY2(f.trackers->linearTest().startsWith(result), qPrintable(f.trackers->linearTest()));
        QCOMPARE(f.trackers->linearTestPassed(), passed);
        QVERIFY(f.trackers->canTestLinear());
        // Exactly one request was made, and its Authorization header was the key as set.
        QCOMPARE(f.sentKeys, QList<QByteArray>{"lin_api_key"});
    }

    void aServerThatIsGoneFailsTheTest()
    {
        Fixture<> f;
        // Stopped before the request, so the connection fails instead of getting a reply.
        f.linear.stop();
        f.config.setLinearApiKey(QStringLiteral("k"));
        f.trackers->testLinear();
        QTRY_VERIFY_WITH_TIMEOUT(!f.trackers->linearTesting(), 10000);
        QVERIFY(f.trackers->linearTest().startsWith(QStringLiteral("✗ ")));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSettingsTrackers)
#include "tst_settings_trackers.moc"
