#pragma once

#include "RunningApps.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QTimer>
#include <chrono>
#include <optional>

// The user's running programs, read from /proc. A scan on a timer keeps the list and
// reports launches and quits by difference with the previous scan; `refresh` scans at
// once. Scans run on the main thread every few seconds for as long as the app runs, so a
// process a scan knows costs it no more than one system call: one of the user's a read of
// its executable link, to notice an exec, another user's process or a kernel thread none.
//
// Helper processes of multi-process programs (browser renderers, GPU and utility
// processes) are left out, so each program appears once, as its main process.
class ProcRunningApps : public RunningApps {
    Q_OBJECT
public:
    explicit ProcRunningApps(std::chrono::milliseconds scanInterval = std::chrono::seconds(5),
                             QObject *parent = nullptr);

    QList<RunningApp> applications() const override;
    void refresh() override;

    // What a scan remembers of a process: who it is (the inode number of its /proc
    // folder, which a process that reuses the id gets anew, and the target of its
    // executable link, which an exec changes) and what it was found to be, nothing when
    // it is no program of interest (another user's process, a kernel thread, a helper
    // process).
    struct Seen {
        quint64 entry = 0;
        QByteArray executableLink;
        std::optional<RunningApp> app;
    };
    using SeenProcesses = QHash<qint64, Seen>;

    // One scan of /proc for the processes of this user, in process-id order. A process's
    // owner, command line and names are read only when `seen` does not know it under the
    // same identity; `seen` is left holding the processes of this scan.
    static QList<RunningApp> scan(SeenProcesses &seen);
    static QList<RunningApp> scan();

private:
    static bool sameProgram(const SeenProcesses &a, const SeenProcesses &b, qint64 pid);

    QTimer m_timer;
    SeenProcesses m_seen;
    mutable QMutex m_lock;
    QList<RunningApp> m_apps;
};
