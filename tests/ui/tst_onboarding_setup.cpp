/*
 * Drives SetupFlow, the first-run setup card, against a real AppConfig over an INI file and an
 * in-memory keychain, with fakes for capture, notifications and accessibility. The flow steps from
 * Welcome to Done and re-checks the four desktop permissions on worker jobs while it is shown. It
 * prompts for accessibility on request, reports the finish with the tour choice and keeps the
 * choices made on the way. The checks answer asynchronously, so tests wait with QTRY and signal
 * spies. Each Fixture stops the flow and drains the thread pool before its fakes are destroyed.
 */
#include "AppConfig.h"
#include "FakeAccessibility.h"
#include "FakeDesktop.h"
#include "MemoryKeychain.h"
#include "SetupFlow.h"

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

namespace {

// Members are built in declaration order and destroyed in reverse, so the flow, declared last,
// goes before the config and the fakes it points to.
struct Fixture {
    QTemporaryDir home;
    // An INI file in the temporary directory, so every Fixture starts from empty settings.
    QSettings defaults{home.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    MemoryKeychain keychain;
    AppConfig config{defaults, keychain, home.path()};
    FakeCaptureAvailability capture;
    FakeNotificationServer notifications;
    FakeAccessibility accessibility;
    SetupFlow flow{{&config, &capture, &notifications, &accessibility}};

    ~Fixture()
    {
        // The checks' worker jobs use the fakes: let them finish first.
        flow.stop();
        // Blocks until every pool job has finished, so none of them touches a destroyed fake.
        QThreadPool::globalInstance()->waitForDone();
    }

    bool granted(const char *id) { return flow.checks()->isGranted(QLatin1String(id)); }
    QList<bool> shown()
    {
        // Row order of the checks model: call sound, microphone, accessibility, notifications.
        return {granted("callSound"), granted("microphone"), granted("accessibility"), granted("notifications")};
    }
};

} // namespace

class TestSetupFlow : public QObject {
    Q_OBJECT

private slots:
    void stepsGoNoFurtherThanTheEnds()
    {
        Fixture f;
        QSignalSpy changed(&f.flow, &SetupFlow::stepChanged);
        QCOMPARE(f.flow.step(), SetupFlow::Step::Welcome);
        f.flow.advance(-1);
        QCOMPARE(f.flow.step(), SetupFlow::Step::Welcome);
        // Eight forward steps from Welcome stop at Done after five changes; a move past either end
        // neither changes the step nor emits stepChanged.
        for (int i = 0; i < 8; ++i)
            f.flow.advance(+1);
        QCOMPARE(f.flow.step(), SetupFlow::Step::Done);
        QCOMPARE(changed.size(), 5);
        f.flow.advance(-1);
        // Model is the step just before Done.
        QCOMPARE(f.flow.step(), SetupFlow::Step::Model);
        // Showing the card again starts at the welcome.
        f.flow.start();
        QCOMPARE(f.flow.step(), SetupFlow::Step::Welcome);
    }

    void checksShowWhatTheDesktopHas_data()
    {
        QTest::addColumn<bool>("callSound");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("notifications");
        QTest::newRow("everything there") << true << true << true << true;
        QTest::newRow("nothing there") << false << false << false << false;
        QTest::newRow("no monitor to record the call") << false << true << true << true;
        QTest::newRow("no microphone") << true << false << true << true;
        QTest::newRow("accessibility off") << true << true << false << true;
        QTest::newRow("no notification server") << true << true << true << false;
    }

    // As soon as the card is shown, every row says what the desktop answered, and each row
    // answers for its own check.
    void checksShowWhatTheDesktopHas()
    {
        QFETCH(bool, callSound);
        QFETCH(bool, microphone);
        QFETCH(bool, accessibility);
        QFETCH(bool, notifications);
        Fixture f;
        // Checks the model's signals and indexes for consistency on every change.
        QAbstractItemModelTester tester(f.flow.checks());
        // The fakes start with everything there, which differs from the rows' first state.
        f.flow.start();
        QTRY_COMPARE(f.shown(), QList<bool>({true, true, true, true}));
        f.capture.callSound = callSound;
        f.capture.microphone = microphone;
        f.accessibility.setTrusted(accessibility);
        f.notifications.available = notifications;
        // All four rows are expected to follow, so one grant re-checks every row, not only the
        // microphone.
        f.flow.grant(QStringLiteral("microphone")); // re-checks at once
        QTRY_COMPARE(f.shown(), QList<bool>({callSound, microphone, accessibility, notifications}));
        const SetupChecks *checks = f.flow.checks();
        QCOMPARE(checks->rowCount(), 4);
        // Every row, granted or not, has a hint to show.
        for (int row = 0; row < 4; ++row)
            QVERIFY(!checks->data(checks->index(row), SetupChecks::HintRole).toString().isEmpty());
    }

    // Something switched on while the card is shown appears within one re-check, with
    // no action of the user; once the card is gone nothing is asked any more.
    void recheckPicksUpChangesAndStopsWithTheCard()
    {
        Fixture f;
        f.capture.microphone = false;
        f.flow.start();
        QTRY_VERIFY(f.granted("callSound"));
        QVERIFY(!f.granted("microphone"));

        QSignalSpy changed(f.flow.checks(), &QAbstractItemModel::dataChanged);
        f.capture.microphone = true;
        // Waits up to three re-check periods. The single dataChanged names row 1, the microphone,
        // so rows that did not change emit nothing.
        QVERIFY(changed.wait(SetupFlow::recheckMilliseconds * 3));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QVERIFY(f.granted("microphone"));

        // The answer just shown ended the last re-check: none is under way as the card goes.
        f.flow.stop();
        f.capture.microphone = false;
        // No re-check runs after stop, so the stale granted state remains.
        QVERIFY(!changed.wait(SetupFlow::recheckMilliseconds * 2));
        QVERIFY(f.granted("microphone"));
    }

    void grantSwitchesAccessibilityOn()
    {
        Fixture f;
        f.accessibility.setTrusted(false);
        f.flow.start();
        f.flow.grant(QStringLiteral("accessibility"));
        QTRY_COMPARE(f.accessibility.promptCount(), 1);
        f.flow.grant(QStringLiteral("microphone"));
        // The 50 ms wait leaves room for any asynchronous prompt.
        QTest::qWait(50);
        // Granting another check does not prompt for accessibility again.
        QCOMPARE(f.accessibility.promptCount(), 1);
    }

    void finishing_data()
    {
        QTest::addColumn<bool>("wantsTour");
        QTest::newRow("skip setup or no, thanks") << false;
        QTest::newRow("yes, show me") << true;
    }

    void finishing()
    {
        QFETCH(bool, wantsTour);
        Fixture f;
        f.flow.start();
        QSignalSpy finished(&f.flow, &SetupFlow::finished);
        f.flow.finish(wantsTour);
        // finished is emitted synchronously, once, and carries the tour choice.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), wantsTour);
    }

    void choicesOnTheWayStayAfterASkip()
    {
        Fixture f;
        f.flow.start();
        f.config.setUserLanguage(QStringLiteral("lv"));
        const QString folder = f.home.filePath(QStringLiteral("Meeting notes"));
        // The folder is taken from the URL's local path and stored as the transcripts folder.
        f.flow.chooseTranscriptsFolder(QUrl::fromLocalFile(folder));
        // An empty URL leaves the chosen folder in place.
        f.flow.chooseTranscriptsFolder(QUrl()); // a cancelled dialog
        f.flow.finish(false);
        // finish(false), the skip, still leaves both choices in the settings file.
        QCOMPARE(f.defaults.value(QStringLiteral("userLanguage")).toString(), QStringLiteral("lv"));
        QCOMPARE(f.defaults.value(QStringLiteral("transcriptsFolderPath")).toString(), folder);
    }

    void modelStatusLine()
    {
        // An empty status shows a placeholder; any other status is shown unchanged.
        QCOMPARE(SetupFlow::modelStatusLine(QString()), QStringLiteral("Setting up…"));
        QCOMPARE(SetupFlow::modelStatusLine(QStringLiteral("Downloading model… 40%")), QStringLiteral("Downloading model… 40%"));
    }
};

QTEST_GUILESS_MAIN(TestSetupFlow)
#include "tst_onboarding_setup.moc"
