#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own (a dbus-daemon it starts), made this process's session bus,
// so that services the test plays there leave the test session's bus as it is, and no other
// test's program reaches them. It starts no service on demand: a service installed on the
// machine never answers in place of the test's fake. Start it before anything in the process
// connects to a session bus.
class OwnSessionBus {
public:
    OwnSessionBus() = default;
    OwnSessionBus(const OwnSessionBus &) = delete;
    OwnSessionBus &operator=(const OwnSessionBus &) = delete;
    ~OwnSessionBus() { stop(); }

    // False when dbus-daemon could not be started or told no address.
    bool start()
    {
        if (!m_folder.isValid())
            return false;
        const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>")
                       .arg(m_folder.path().toHtmlEscaped())
                       .toUtf8());
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted())
            return false;
        const QDeadlineTimer deadline(10000);
        while (!m_bus.canReadLine()) {
            if (deadline.hasExpired() || !m_bus.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
        return true;
    }

    void stop()
    {
        if (m_bus.state() == QProcess::NotRunning)
            return;
        m_bus.kill();
        m_bus.waitForFinished();
    }

private:
    QTemporaryDir m_folder;
    QProcess m_bus;
};
