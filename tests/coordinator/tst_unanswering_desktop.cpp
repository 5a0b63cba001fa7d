#include "AccessibilityTrust.h"
#include "AtspiAccessibility.h"
#include "DesktopNotifier.h"
#include "DesktopServices.h"
#include "DesktopWakeLock.h"
#include "Logging.h"
#include "OwnSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>

// The desktop's services as the window's thread meets them when they hang: a notification
// server, a screen saver, the desktop portal and an accessibility bus that take every call and
// never answer. They
// live on a session bus of this test's own, so that the test session's accessibility bus,
// which other tests use, stays as it is.

namespace {

const QStringList desktopServices{QStringLiteral("org.a11y.Bus"), QStringLiteral("org.freedesktop.Notifications"),
                                  QStringLiteral("org.freedesktop.ScreenSaver"),
                                  QStringLiteral("org.freedesktop.portal.Desktop")};

// Takes every method call on every path. Silent, it never answers; otherwise it answers the
// accessibility bus's IsEnabled with `enabled`.
class Desktop : public QDBusVirtualObject {
public:
    std::atomic<bool> silent = true;
    std::atomic<bool> enabled = false;
    std::atomic<int> calls = 0;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++calls;
        if (silent)
            return true;
        if (message.member() == QLatin1String("Get"))
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(bool(enabled)))));
        else
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }
};

// The desktop's services on a bus connection and a thread of their own.
class DesktopHost : public QThread {
public:
    explicit DesktopHost(Desktop &desktop) : m_desktop(desktop)
    {
        desktop.moveToThread(this);
        start();
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        for (const QString &name : desktopServices)
            QTRY_VERIFY(bus->isServiceRegistered(name).value());
    }
    // PropertiesChanged of org.a11y.Status, as the accessibility bus's launcher sends it.
    void announceAccessibilitySwitch(bool enabled)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/a11y/bus"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.a11y.Status") << QVariantMap{{QStringLiteral("IsEnabled"), enabled}} << QStringList();
        QDBusConnection(connectionName).send(signal);
    }
    ~DesktopHost() override
    {
        quit();
        wait();
    }

protected:
    void run() override
    {
        const QString name = connectionName;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            bus.registerVirtualObject(QStringLiteral("/"), &m_desktop, QDBusConnection::SubPath);
            for (const QString &service : desktopServices)
                bus.registerService(service);
            exec();
        }
        QDBusConnection::disconnectFromBus(name);
    }

private:
    static inline const QString connectionName = QStringLiteral("unanswering-desktop");
    Desktop &m_desktop;
};

QStringList logLines;

void collectLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, lcQuorvella().categoryName()) == 0)
        logLines.append(message);
}

} // namespace

class TestUnansweringDesktop : public QObject {
    Q_OBJECT

    OwnSessionBus m_bus;

private slots:
    void initTestCase()
    {
        // Before anything in this process connects to a session bus.
        if (!m_bus.start())
            QSKIP("dbus-daemon is not installed (scripts/bootstrap installs it).");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase() { m_bus.stop(); }

    void init() { logLines.clear(); }

    void theWindowNeverWaitsForTheDesktop()
    {
        Desktop desktop;
        DesktopHost host(desktop);
        AtspiAccessibility accessibility;
        AccessibilityTrust trust(AccessibilityTrust::readFrom(accessibility));
        DesktopNotifier notifier;
        DesktopWakeLock lock;

        // How late a timer of the window's thread fires while the calls are out.
        QElapsedTimer clock;
        qint64 lastTick = 0, latest = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] {
            latest = std::max(latest, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });

        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        clock.start();
        ticker.start();
        PortalReduceMotion reduceMotion; // reads the desktop's animation setting at start
        notifier.post("Meeting detected", "Quorvella is recording and transcribing it locally.", "rec-start");
        lock.acquire("Recording & transcribing a meeting");
        // Every refresh of the record card asks for the grant again; none of them waits.
        for (int i = 0; i < 5; ++i)
            trust.refresh();
        const bool answeredAtOnce = logLines.isEmpty();
        // The animation setting, the accessibility read, the notification and the screen saver's
        // inhibition are all out.
        QTRY_VERIFY(desktop.calls >= 4);
        // Each gives up after its time-out; the wake lock then gets no answer from the portal either.
        QTRY_COMPARE_WITH_TIMEOUT(logLines.size(), 2, 20'000);
        ticker.stop();
        qInstallMessageHandler(previous);

        QVERIFY(answeredAtOnce);
        QVERIFY2(logLines.contains("notification not shown: org.freedesktop.DBus.Error.NoReply"),
                 qPrintable(logLines.join(u'\n')));
        QVERIFY(std::any_of(logLines.cbegin(), logLines.cend(), [](const QString &line) {
            return line.startsWith(QLatin1String("WakeLock: failed to acquire (org.freedesktop.DBus.Error.NoReply/"));
        }));
        QVERIFY(!lock.isHeld());
        QVERIFY(!trust.isTrusted());
        QVERIFY(!reduceMotion.reduceMotion());
        // A blocking call would hold the thread for its whole time-out (2 s).
        QVERIFY2(latest < 1000, qPrintable(QStringLiteral("the window's thread stood still for %1 ms").arg(latest)));
    }

    void theGrantIsReadAgainAndAnnounced()
    {
        Desktop desktop;
        desktop.silent = false;
        DesktopHost host(desktop);
        AtspiAccessibility accessibility;
        AccessibilityTrust trust(AccessibilityTrust::readFrom(accessibility), &accessibility.trustChanges());
        QSignalSpy changes(&trust, &AccessibilityTrust::trustedChanged);

        desktop.enabled = true; // switched on in the desktop's settings
        trust.refresh();
        QTRY_VERIFY(trust.isTrusted());
        QCOMPARE(changes.size(), 1);

        desktop.enabled = false;
        trust.refresh();
        QTRY_VERIFY(!trust.isTrusted());
        QCOMPARE(changes.size(), 2);

        // The bus announces a switch as the accessibility bus's launcher does: followed without
        // anyone asking.
        desktop.enabled = true;
        host.announceAccessibilitySwitch(true);
        QTRY_VERIFY(trust.isTrusted());
        QCOMPARE(changes.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestUnansweringDesktop)
#include "tst_unanswering_desktop.moc"
