#include "FakeRunningApps.h"

#include <QMutexLocker>

QList<RunningApp> FakeRunningApps::applications() const
{
    QMutexLocker locker(&m_lock);
    return m_apps;
}

void FakeRunningApps::launch(const RunningApp &app)
{
    {
        QMutexLocker locker(&m_lock);
        m_apps.append(app);
    }
    Q_EMIT launched(app);
}

void FakeRunningApps::startUnseen(const RunningApp &app)
{
    m_unseen.append(app);
}

void FakeRunningApps::refresh()
{
    for (const RunningApp &app : std::exchange(m_unseen, {}))
        launch(app);
}

void FakeRunningApps::quit(qint64 pid)
{
    std::optional<RunningApp> gone;
    {
        QMutexLocker locker(&m_lock);
        for (qsizetype i = 0; i < m_apps.size(); ++i) {
            if (m_apps[i].pid == pid) {
                gone = m_apps.takeAt(i);
                break;
            }
        }
    }
    if (gone)
        Q_EMIT terminated(*gone);
}
