#include "AtspiAccessibility.h"
#include "CallWindow.h"
#include "FakeRunningApps.h"
#include "SpeakerDetection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

// Runs against the session bus's accessibility service: trust is the bus's IsEnabled
// flag, asking for it turns the flag on, and reads run on the backend's own thread.
class TestAtspiAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const bool available = bus
            && (bus->isServiceRegistered(QStringLiteral("org.a11y.Bus"))
                || bus->activatableServiceNames().value().contains(QStringLiteral("org.a11y.Bus")));
        if (!available) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("The session bus has no accessibility service (org.a11y.Bus), and CI needs this test to run.");
            QSKIP("No session bus with the accessibility service (run the tests through scripts/test).");
        }
        m_accessibility.emplace();
    }

    void askingForTrustEnablesAccessibility()
    {
        AtspiAccessibility &accessibility = *m_accessibility;
        const auto trusted = [&](bool prompt) {
            return runOnTreeThread(accessibility, [&, prompt] { return accessibility.isTrusted(prompt); }).result();
        };
        if (!trusted(false))
            QVERIFY(!trusted(true)); // the request itself still answers "not yet"
        QVERIFY(trusted(false));
    }

    void readsAnApplicationWithoutATree()
    {
        AtspiAccessibility &accessibility = *m_accessibility;
        runOnTreeThread(accessibility, [&] { accessibility.isTrusted(true); }).waitForFinished();
        FakeRunningApps apps;
        // A process that exposes no accessibility tree under a meeting client's name.
        apps.launch({QCoreApplication::applicationPid(), QStringLiteral("zoom"), QStringLiteral("zoom")});
        SpeakerDetection detection(apps, accessibility);
        QCOMPARE(detection.isInCallAsync().result(), std::optional<bool>(false));
        QCOMPARE(detection.currentActiveSpeakerAsync({QStringLiteral("Ann")}).result(), std::nullopt);
    }

    // A real call window: AT-SPI gives unset descriptions as empty texts, and a speaker that
    // changes is read afresh.
    void readsACallWindow()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("No X display for the call window (scripts/test-session starts Xvfb).");
            QSKIP("No X display for the call window (run the tests through scripts/test).");
        }
        AtspiAccessibility &accessibility = *m_accessibility;
        runOnTreeThread(accessibility, [&] { accessibility.isTrusted(true); }).waitForFinished();
        CallWindow window(200);
        QVERIFY(window.waitUntilShown());
        FakeRunningApps apps;
        apps.launch({window.pid(), QStringLiteral("zoom"), QStringLiteral("zoom")});
        SpeakerDetection detection(apps, accessibility);
        const QStringList roster{QStringLiteral("Ann Lee"), QStringLiteral("Bob Stone")};

        // The window joins the accessibility bus a moment after it shows, and a busy machine
        // may need more than one walk's time to read it the first time.
        QTRY_COMPARE_WITH_TIMEOUT(detection.isInCallAsync().result(), std::optional<bool>(true), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(detection.currentActiveSpeakerAsync(roster).result(), QStringLiteral("Bob Stone"), 10'000);
        // What was read before is not what is read now.
        window.setSpeaker(QStringLiteral("Ann Lee"));
        QTRY_COMPARE_WITH_TIMEOUT(detection.currentActiveSpeakerAsync(roster).result(), QStringLiteral("Ann Lee"), 10'000);
    }

private:
    // One for the whole run, as in the application: libatspi cannot start a second time.
    std::optional<AtspiAccessibility> m_accessibility;
};

QTEST_GUILESS_MAIN(TestAtspiAccessibility)
#include "tst_atspiaccessibility.moc"
