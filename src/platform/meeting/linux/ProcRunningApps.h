#pragma once

#include "RunningApps.h"

#include <QMutex>
#include <QTimer>
#include <chrono>

// The user's running programs, read from /proc. A scan on a timer keeps the list and
// reports launches and quits by difference with the previous scan.
//
// Helper processes of multi-process programs (browser renderers, GPU and utility
// processes) are left out, so each program appears once, as its main process.
class ProcRunningApps : public RunningApps {
    Q_OBJECT
public:
    explicit ProcRunningApps(std::chrono::milliseconds scanInterval = std::chrono::seconds(2),
                             QObject *parent = nullptr);

    QList<RunningApp> applications() const override;

    // One scan of /proc for the processes of this user, in process-id order.
    static QList<RunningApp> scan();

private:
    void rescan();

    QTimer m_timer;
    mutable QMutex m_lock;
    QList<RunningApp> m_apps;
};
