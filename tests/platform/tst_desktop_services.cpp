#include "DesktopServices.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Puts a stand-in for a desktop program first on PATH, ending with `exitCode`.
void installProgram(const QTemporaryDir &bin, const QString &name, int exitCode)
{
    QFile script(bin.filePath(name));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit " + QByteArray::number(exitCode) + "\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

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
        QTemporaryDir bin;
        QTemporaryDir files;
        const QString file = files.filePath(QStringLiteral("Notes.md"));
        QFile(file).open(QIODevice::WriteOnly);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + path);

        installProgram(bin, QStringLiteral("xdg-email"), 3);
        installProgram(bin, QStringLiteral("xdg-open"), 3);
        XdgMailComposer mail;
        FileManagerReveal reveal;
        QVERIFY(!QCoro::waitFor(mail.composeWithAttachment(QStringLiteral("Notes"), file)));
        QVERIFY(!QCoro::waitFor(reveal.reveal(file)));

        installProgram(bin, QStringLiteral("xdg-email"), 0);
        installProgram(bin, QStringLiteral("xdg-open"), 0);
        QVERIFY(QCoro::waitFor(mail.composeWithAttachment(QStringLiteral("Notes"), file)));
        QVERIFY(QCoro::waitFor(reveal.reveal(file)));
        qputenv("PATH", path);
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
