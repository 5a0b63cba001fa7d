#pragma once

#include "RunningApps.h"

#include <QMutex>

// Running applications set by hand; `launch` and `quit` send the notices. A program
// `startUnseen` starts is listed, as by a scan that lags behind, only at the next `refresh`.
class FakeRunningApps : public RunningApps {
    Q_OBJECT
public:
    using RunningApps::RunningApps;

    QList<RunningApp> applications() const override;
    void refresh() override;

    void launch(const RunningApp &app);
    void startUnseen(const RunningApp &app);
    void quit(qint64 pid);

private:
    mutable QMutex m_lock;
    QList<RunningApp> m_apps;
    QList<RunningApp> m_unseen;
};
