#include "DesktopServices.h"
#include "OwnSessionBus.h"
#include "StandInPrograms.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The desktop portal's settings, on a bus connection of their own as the real portal is a
// process of its own: a change reaches the listener only through the match rule it added.
// Answers and signals are built as messages, as they go over the wire.
class FakePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortalSettings(bool enableAnimations)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"))),
          m_enableAnimations(enableAnimations)
    {
        m_bus.registerObject(path(), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakePortalSettings() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(path());
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
    bool registered() const { return m_registered; }
    int reads = 0;

    void change(bool enableAnimations)
    {
        m_enableAnimations = enableAnimations;
        QDBusMessage changed = QDBusMessage::createSignal(path(), QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations")
                << QVariant::fromValue(QDBusVariant(enableAnimations));
        m_bus.send(changed);
    }

public Q_SLOTS:
    // Answers as the portal does: the value in a variant in a variant.
    void Read(const QString &settingsNamespace, const QString &key)
    {
        ++reads;
        setDelayedReply(true);
        if (settingsNamespace != QLatin1String("org.gnome.desktop.interface") || key != QLatin1String("enable-animations")) {
            m_bus.send(message().createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                  QStringLiteral("Requested setting not found")));
            return;
        }
        const QDBusVariant inner(m_enableAnimations);
        m_bus.send(message().createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
    }

private:
    static QString path() { return QStringLiteral("/org/freedesktop/portal/desktop"); }
    QDBusConnection m_bus;
    bool m_enableAnimations;
    bool m_registered = false;
};

// The desktop seams against the PulseAudio server of the test session (scripts/test-session),
// whose default output is a null sink and whose default input is a microphone made from another
// sink's monitor, and against services played on a session bus of this test's own: other
// programs on the test session's bus would otherwise ask the fake portal too.
class DesktopServicesTest : public QObject {
    Q_OBJECT

    OwnSessionBus m_bus;
    bool m_busStarted = false;

private Q_SLOTS:
    void initTestCase() { m_busStarted = m_bus.start(); }
    void cleanupTestCase() { m_bus.stop(); }

    void soundServerOffersBothTracks()
    {
        if (qEnvironmentVariableIsEmpty("QUORVELLA_TEST_PULSE")) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("The test session's PulseAudio server is not running.");
            QSKIP("Needs the PulseAudio server of scripts/test-session.");
        }
        PulseCaptureAvailability devices;
        QVERIFY(devices.callSoundAvailable());
        QVERIFY(devices.microphoneAvailable());
    }

    void noSoundServerMeansNoCapture()
    {
        qputenv("PULSE_SERVER", "unix:/nonexistent/quorvella-test-socket");
        PulseCaptureAvailability devices;
        QVERIFY(!devices.callSoundAvailable());
        QVERIFY(!devices.microphoneAvailable());
        qunsetenv("PULSE_SERVER");
    }

    // A desktop without a mail program or a file manager: xdg-email and xdg-open fail (exit 3,
    // "no handler"), and the session bus has no FileManager1. Both hand-overs say so.
    void handOversReportWhatTheProgramsAnswer()
    {
        StandInPrograms programs;
        QTemporaryDir files;
        const QString file = files.filePath(QStringLiteral("Notes.md"));
        QFile(file).open(QIODevice::WriteOnly);

        QVERIFY(programs.install(QStringLiteral("xdg-email"), "exit 3"));
        QVERIFY(programs.install(QStringLiteral("xdg-open"), "exit 3"));
        XdgMailComposer mail;
        FileManagerReveal reveal;
        QVERIFY(!QCoro::waitFor(mail.composeWithAttachment(QStringLiteral("Notes"), file)));
        QVERIFY(!QCoro::waitFor(reveal.reveal(file)));

        QVERIFY(programs.install(QStringLiteral("xdg-email"), "exit 0"));
        QVERIFY(programs.install(QStringLiteral("xdg-open"), "exit 0"));
        QVERIFY(QCoro::waitFor(mail.composeWithAttachment(QStringLiteral("Notes"), file)));
        QVERIFY(QCoro::waitFor(reveal.reveal(file)));
    }

    void notificationServerFollowsTheBus()
    {
        if (!m_busStarted)
            QSKIP("dbus-daemon is not installed (scripts/bootstrap installs it).");
        DBusNotificationServer server;
        QVERIFY(!server.isAvailable());
        QVERIFY(QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(server.isAvailable());
        QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    // Read at start, then followed while the app runs: the desktop turns animations off and on.
    void reduceMotionFollowsTheDesktop()
    {
        if (!m_busStarted)
            QSKIP("dbus-daemon is not installed (scripts/bootstrap installs it).");
        FakePortalSettings portal(false);
        QVERIFY(portal.registered());
        PortalReduceMotion motion;
        QSignalSpy changed(&motion, &ReduceMotion::reduceMotionChanged);
        QTRY_VERIFY(motion.reduceMotion());
        QCOMPARE(portal.reads, 1);

        portal.change(true);
        QTRY_VERIFY(!motion.reduceMotion());
        portal.change(false);
        QTRY_VERIFY(motion.reduceMotion());
        QCOMPARE(changed.count(), 3);
    }
};

QTEST_GUILESS_MAIN(DesktopServicesTest)
#include "tst_desktop_services.moc"
