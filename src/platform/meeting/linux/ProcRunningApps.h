#pragma once

#include "RunningApps.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QTimer>
#include <chrono>
#include <optional>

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

    // What a scan remembers of a process: who it is (its start time, which tells a reused
    // process id from the process that had it before, and its kernel name, which an exec
    // changes) and what it was found to be, nothing when it is no program of interest (a
    // kernel thread, a helper process).
    struct Seen {
        QByteArray startTime;
        QByteArray kernelName;
        std::optional<RunningApp> app;
    };
    using SeenProcesses = QHash<qint64, Seen>;

    // One scan of /proc for the processes of this user, in process-id order. The
    // command line and executable are read only for processes `seen` does not know
    // under the same identity; `seen` is left holding the processes of this scan.
    static QList<RunningApp> scan(SeenProcesses &seen);
    static QList<RunningApp> scan();

private:
    void rescan();
    static bool sameProgram(const SeenProcesses &a, const SeenProcesses &b, qint64 pid);

    QTimer m_timer;
    SeenProcesses m_seen;
    mutable QMutex m_lock;
    QList<RunningApp> m_apps;
};
