#include "AtspiAccessibility.h"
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
    }

    void askingForTrustEnablesAccessibility()
    {
        AtspiAccessibility accessibility;
        const auto trusted = [&](bool prompt) {
            return runOnTreeThread(accessibility, [&, prompt] { return accessibility.isTrusted(prompt); }).result();
        };
        if (!trusted(false))
            QVERIFY(!trusted(true)); // the request itself still answers "not yet"
        QVERIFY(trusted(false));
    }

    void readsAnApplicationWithoutATree()
    {
        AtspiAccessibility accessibility;
        runOnTreeThread(accessibility, [&] { accessibility.isTrusted(true); }).waitForFinished();
        FakeRunningApps apps;
        // A process that exposes no accessibility tree under a meeting client's name.
        apps.launch({QCoreApplication::applicationPid(), QStringLiteral("zoom"), QStringLiteral("zoom")});
        SpeakerDetection detection(apps, accessibility);
        QCOMPARE(detection.isInCallAsync().result(), std::optional<bool>(false));
        QCOMPARE(detection.currentActiveSpeakerAsync({QStringLiteral("Ann")}).result(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAtspiAccessibility)
#include "tst_atspiaccessibility.moc"
