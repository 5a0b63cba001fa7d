#include "DesktopServices.h"
#include "StandInPrograms.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The desktop seams against the services of the test session (scripts/test-session): its own
// D-Bus session and PulseAudio server, whose default output is a null sink and whose default
// input is a microphone made from another sink's monitor.
class DesktopServicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("Needs a D-Bus session.");
        DBusNotificationServer server;
        QVERIFY(!server.isAvailable());
        QVERIFY(QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(server.isAvailable());
        QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
};

QTEST_GUILESS_MAIN(DesktopServicesTest)
#include "tst_desktop_services.moc"
