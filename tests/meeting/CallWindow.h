#pragma once

#include <QProcess>
#include <QString>

// The call window test program (atspi_call_window) on the session's X display, closed again
// when this object goes.
class CallWindow {
public:
    explicit CallWindow(int elements)
    {
        m_process.setProgram(QStringLiteral(CALL_WINDOW_PROGRAM));
        m_process.setArguments({QString::number(elements)});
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
    // The window's speaking label names this participant from now on.
    void setSpeaker(const QString &name) { m_process.write("speaker " + name.toUtf8() + '\n'); }

private:
    QProcess m_process;
};
