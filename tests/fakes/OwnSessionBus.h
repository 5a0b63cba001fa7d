#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

// A session bus of the test's own (a dbus-daemon it starts), made this process's session bus,
// so that services the test plays there leave the test session's bus as it is. Start it
// before anything in the process connects to a session bus.
class OwnSessionBus {
public:
    OwnSessionBus() = default;
    OwnSessionBus(const OwnSessionBus &) = delete;
    OwnSessionBus &operator=(const OwnSessionBus &) = delete;
    ~OwnSessionBus() { stop(); }

    // False when dbus-daemon could not be started or told no address.
    bool start()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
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
    QProcess m_bus;
};
