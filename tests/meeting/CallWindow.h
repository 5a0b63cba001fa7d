#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QThread>

// The call window test program (atspi_call_window) on the session's X display, closed again
// when this object goes.
class CallWindow {
public:
    // How the window shows participants' names: as labels (their accessible names), or as
    // text elements (their text), as a browser-based call does.
    enum class Names { labels, text };

    explicit CallWindow(int elements, Names names = Names::labels)
    {
        m_process.setProgram(QStringLiteral(CALL_WINDOW_PROGRAM));
        m_process.setArguments({QString::number(elements),
                                names == Names::text ? QStringLiteral("text") : QStringLiteral("labels")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~CallWindow()
    {
        m_process.closeWriteChannel(); // the window closes when its input ends
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished();
    }
    CallWindow(const CallWindow &) = delete;
    CallWindow &operator=(const CallWindow &) = delete;

    // Whether the window came up; building a large one takes a few seconds.
    bool waitUntilShown()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(30'000))
                return false;
        return m_process.readLine().trimmed() == "ready";
    }
    qint64 pid() const { return m_process.processId(); }
    // Whether the window joined the session's accessibility bus (a moment after it shows),
    // asked of the bus's registry without reading the window itself.
    bool waitUntilOnAccessibilityBus()
    {
        const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (address.type() != QDBusMessage::ReplyMessage)
            return false;
        const QString connection = QStringLiteral("call-window-registry");
        QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(), connection);
        bool registered = false;
        QElapsedTimer waited;
        waited.start();
        while (!registered && bus.isConnected() && waited.elapsed() < 30'000) {
            const QDBusMessage children = bus.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
                QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren")));
            if (children.type() == QDBusMessage::ReplyMessage) {
                const QDBusArgument list = children.arguments().value(0).value<QDBusArgument>();
                list.beginArray();
                while (!list.atEnd() && !registered) {
                    QString name;
                    QDBusObjectPath path;
                    list.beginStructure();
                    list >> name >> path;
                    list.endStructure();
                    registered = bus.interface()->servicePid(name).value() == pid();
                }
            }
            if (!registered)
                QThread::msleep(100); // the registry announces nothing we could wait on here
        }
        QDBusConnection::disconnectFromBus(connection);
        return registered;
    }
    // The window's speaking label names this participant from now on.
    void setSpeaker(const QString &name) { m_process.write("speaker " + name.toUtf8() + '\n'); }
    // The window answers nothing for this long from now on; false when it did not start to.
    bool beBusy(int seconds)
    {
        m_process.write("busy " + QByteArray::number(seconds) + '\n');
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(30'000))
                return false;
        return m_process.readLine().trimmed() == "busy";
    }

private:
    QProcess m_process;
};
