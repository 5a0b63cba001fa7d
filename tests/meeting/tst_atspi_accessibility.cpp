#include "AtspiAccessibility.h"
#include "CallWindow.h"
#include "FakeRunningApps.h"
#include "SpeakerDetection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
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

    // The bus announces each switch of the flag, which the backend passes on.
    void askingForTrustEnablesAccessibility()
    {
        AtspiAccessibility &accessibility = *m_accessibility;
        const auto trusted = [&](bool prompt) {
            return runOnTreeThread(accessibility, [&, prompt] { return accessibility.isTrusted(prompt); }).result();
        };
        QSignalSpy announced(&accessibility.trustChanges(), &TrustChanges::changed);
        QDBusMessage switchOff = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"));
        switchOff << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(false));
        QCOMPARE(QDBusConnection::sessionBus().call(switchOff).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!trusted(false));

        announced.clear();
        QVERIFY(!trusted(true)); // the request itself still answers "not yet"
        QVERIFY(trusted(false));
        QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty(), 10'000);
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

    // Real call windows, read from a fresh start as the speaker monitor reads them: names as
    // labels (a native client) and as text elements (a browser-based call), unset descriptions
    // as AT-SPI's empty texts, and a speaker that changes read afresh. A window that answers
    // nothing for longer than the backend waits for one answer (ten seconds), as a client busy
    // on a loaded machine, is read once it answers again.
    void readsACallWindow_data()
    {
        QTest::addColumn<int>("elements");
        QTest::addColumn<bool>("textElements");
        QTest::addColumn<int>("busySeconds");
        QTest::newRow("labels, 200 elements") << 200 << false << 0;
        QTest::newRow("text elements, 12,000 elements") << 12'000 << true << 0;
        QTest::newRow("labels, 200 elements, busy at first") << 200 << false << 12;
    }

    void readsACallWindow()
    {
        QFETCH(int, elements);
        QFETCH(bool, textElements);
        QFETCH(int, busySeconds);
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("No X display for the call window (scripts/test-session starts Xvfb).");
            QSKIP("No X display for the call window (run the tests through scripts/test).");
        }
        AtspiAccessibility &accessibility = *m_accessibility;
        runOnTreeThread(accessibility, [&] { accessibility.isTrusted(true); }).waitForFinished();
        CallWindow window(elements, textElements ? CallWindow::Names::text : CallWindow::Names::labels);
        QVERIFY(window.waitUntilShown());
        QVERIFY(window.waitUntilOnAccessibilityBus());
        FakeRunningApps apps;
        apps.launch({window.pid(), QStringLiteral("zoom"), QStringLiteral("zoom")});
        SpeakerDetection detection(apps, accessibility);
        const QStringList roster{QStringLiteral("Ann Lee"), QStringLiteral("Bob Stone")};
        if (busySeconds > 0)
            QVERIFY(window.beBusy(busySeconds));

        // The first read of a window nobody has read yet gives the speaker or, when the window
        // takes longer to read than a walk may, no answer: never a wrong one. The reads that
        // follow, at the monitor's pace, finish what it started.
        const std::optional<QString> first = detection.currentActiveSpeakerAsync(roster).result();
        QVERIFY2(!first || *first == QLatin1String("Bob Stone"), qPrintable(first.value_or(QString())));
        if (!first)
            QTRY_COMPARE_WITH_TIMEOUT(detection.currentActiveSpeakerAsync(roster).result(), QStringLiteral("Bob Stone"), 60'000);
        QCOMPARE(detection.isInCallAsync().result(), std::optional<bool>(true));
        // What was read before is not what is read now: the window's change events reach the copy.
        window.setSpeaker(QStringLiteral("Ann Lee"));
        QTRY_COMPARE_WITH_TIMEOUT(detection.currentActiveSpeakerAsync(roster).result(), QStringLiteral("Ann Lee"), 10'000);
    }

private:
    // One for the whole run, as in the application: libatspi cannot start a second time.
    std::optional<AtspiAccessibility> m_accessibility;
};

QTEST_GUILESS_MAIN(TestAtspiAccessibility)
#include "tst_atspi_accessibility.moc"
