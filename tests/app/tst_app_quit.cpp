#include "AppQuit.h"
#include "CoordinatorFakes.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <QThread>

namespace {

// The tray host of a desktop that shows tray icons (KDE, GNOME with the AppIndicator
// extension): the status-notifier watcher on the session bus, with a host registered.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { m_items.append(service); }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    QStringList m_items;
};

} // namespace

// Quitting waits for a running recording's transcript; closing the last window quits only
// where no tray icon is left. Runs twice on the test session's X display and bus: as is (no
// tray host, as stock GNOME) and with QUORVELLA_TEST_TRAY_HOST set (a watcher registered
// before the first question, as Qt asks only once per process).
class TestAppQuit : public QObject {
    Q_OBJECT

    QThread m_hostThread;
    StatusNotifierWatcher *m_host = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !QDBusConnection::sessionBus().isConnected()) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("needs the test session's X display and bus");
            QSKIP("needs the test session's X display and bus (scripts/test-session)");
        }
        if (!qEnvironmentVariableIsSet("QUORVELLA_TEST_TRAY_HOST"))
            return;
        // Answered from a thread of its own: Qt asks the bus synchronously on this one.
        m_host = new StatusNotifierWatcher;
        m_host->moveToThread(&m_hostThread);
        m_hostThread.start();
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host"));
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_host,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }

    void cleanupTestCase()
    {
        if (!m_host)
            return;
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
        m_hostThread.quit();
        m_hostThread.wait();
        delete m_host;
    }

    void closingTheLastWindowQuitsOnlyWithoutATray()
    {
        const bool trayHost = m_host != nullptr;
        QCOMPARE(AppQuit::systemTrayAvailable(), trayHost);

        CoordinatorFixture fixture;
        int quits = 0;
        AppQuit quit(fixture.vm, [&quits] { ++quits; });
        quit.lastWindowClosed();
        QCOMPARE(quits, trayHost ? 0 : 1);
        quit.request(); // asking again does not quit twice
        QCOMPARE(quits, 1);
    }

    void quittingSavesTheRunningRecordingFirst()
    {
        CoordinatorFixture fixture;
        int quits = 0;
        AppQuit quit(fixture.vm, [&quits] { ++quits; }, [] { return false; });
        fixture.vm.toggleRecording();
        QTRY_COMPARE(fixture.vm.phase(), AppViewModel::Phase::Recording);
        fixture.transcriber.gate.closed = true;

        quit.lastWindowClosed();
        QCOMPARE(fixture.recorder.stops, 1);
        QCOMPARE(fixture.vm.phase(), AppViewModel::Phase::Transcribing);
        QTest::qWait(20);
        QCOMPARE(quits, 0); // not while the transcript is being made
        quit.request();
        QCOMPARE(fixture.recorder.stops, 1);

        const qsizetype stored = fixture.store.meetings().size();
        fixture.transcriber.gate.open();
        QTRY_COMPARE(quits, 1);
        QCOMPARE(fixture.vm.phase(), AppViewModel::Phase::Ready);
        QCOMPARE(fixture.store.meetings().size(), stored + 1);
    }
};

int main(int argc, char *argv[])
{
    // The tray is the X server's and the session bus's business: the test session's display,
    // where there is one (else the test skips).
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    TestAppQuit test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app_quit.moc"
