#include "ProcRunningApps.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plain system calls relative to the /proc folder, which a scan holds open: no path is
// resolved from the root, no stat is added to an open.
QByteArray readSmallFile(int proc, const QByteArray &path)
{
    const int file = openat(proc, path.constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    QByteArray content;
    char buffer[4096];
    ssize_t got = 0;
    while (content.size() < 64 * 1024 && (got = read(file, buffer, sizeof buffer)) > 0)
        content.append(buffer, got);
    close(file);
    return content;
}

// Empty when the link cannot be read: a kernel thread, a zombie, a process that made
// itself unreadable.
QByteArray readExecutableLink(int proc, const QByteArray &pid)
{
    char target[PATH_MAX];
    const ssize_t length = readlinkat(proc, (pid + "/exe").constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

// Chromium-based programs mark their child processes with "--type=…"; Firefox with
// "-contentproc".
bool isHelperProcess(const QList<QByteArray> &arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), [](const QByteArray &argument) {
        return argument.startsWith("--type=") || argument == "-contentproc";
    });
}

RunningApp appOf(int proc, const QByteArray &pid, const QByteArray &executableLink,
                 const QList<QByteArray> &arguments)
{
    // The executable's own file name is not cut to 15 characters as "comm" is; a
    // process that exec'd a script shows the interpreter there, so prefer argv[0]'s
    // name when the link cannot be read.
    QString executable = QFileInfo(QFile::decodeName(executableLink)).fileName();
    if (executable.isEmpty())
        executable = QFileInfo(QFile::decodeName(arguments.first())).fileName();
    executable.remove(QStringLiteral(" (deleted)"));
    const QString name = QString::fromUtf8(readSmallFile(proc, pid + "/comm")).trimmed();
    return {pid.toLongLong(), executable, name};
}

// A process seen for the first time, or whose identity changed; nothing when it is gone
// or not ready to be read.
std::optional<ProcRunningApps::Seen> readProcess(int proc, const dirent &entry, uid_t self)
{
    struct stat info {};
    if (fstatat(proc, entry.d_name, &info, 0) != 0)
        return std::nullopt;
    ProcRunningApps::Seen process;
    process.entry = entry.d_ino;
    if (info.st_uid != self)
        return process;
    const QByteArray pid(entry.d_name);
    process.executableLink = readExecutableLink(proc, pid);
    const QList<QByteArray> arguments = readSmallFile(proc, pid + "/cmdline").split('\0');
    if (arguments.first().isEmpty()) {
        // No command line: a kernel thread or a zombie, which has no executable either, or
        // a process amid an exec, which the next scan reads again.
        return process.executableLink.isEmpty() ? std::optional(process) : std::nullopt;
    }
    if (!isHelperProcess(arguments))
        process.app = appOf(proc, pid, process.executableLink, arguments);
    return process;
}

} // namespace

ProcRunningApps::ProcRunningApps(std::chrono::milliseconds scanInterval, QObject *parent)
    : RunningApps(parent), m_apps(scan(m_seen))
{
    m_timer.setInterval(scanInterval);
    connect(&m_timer, &QTimer::timeout, this, &ProcRunningApps::refresh);
    m_timer.start();
}

QList<RunningApp> ProcRunningApps::applications() const
{
    QMutexLocker locker(&m_lock);
    return m_apps;
}

QList<RunningApp> ProcRunningApps::scan()
{
    SeenProcesses seen;
    return scan(seen);
}

QList<RunningApp> ProcRunningApps::scan(SeenProcesses &seen)
{
    const uid_t self = getuid();
    SeenProcesses now;
    QList<RunningApp> apps;
    DIR *folder = opendir("/proc");
    if (!folder)
        return apps;
    const int proc = dirfd(folder);
    while (const dirent *entry = readdir(folder)) {
        char *end = nullptr;
        const qint64 pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::optional<Seen> process;
        const auto known = seen.constFind(pid);
        // A process without an executable link (another user's, a kernel thread) stays
        // what it was; any other may have exec'd another program since.
        if (known != seen.cend() && known->entry == entry->d_ino
            && (known->executableLink.isEmpty()
                || readExecutableLink(proc, QByteArray(entry->d_name)) == known->executableLink))
            process = *known;
        else
            process = readProcess(proc, *entry, self);
        if (!process)
            continue; // gone meanwhile, or amid an exec
        if (process->app)
            apps.append(*process->app);
        now.insert(pid, *std::move(process));
    }
    closedir(folder);
    seen = std::move(now);
    std::sort(apps.begin(), apps.end(), [](const RunningApp &a, const RunningApp &b) { return a.pid < b.pid; });
    return apps;
}

bool ProcRunningApps::sameProgram(const SeenProcesses &a, const SeenProcesses &b, qint64 pid)
{
    const Seen first = a.value(pid);
    const Seen second = b.value(pid);
    return first.app && second.app && first.entry == second.entry && first.app->executable == second.app->executable;
}

void ProcRunningApps::refresh()
{
    const SeenProcesses seenBefore = m_seen;
    const QList<RunningApp> now = scan(m_seen);
    QList<RunningApp> before;
    {
        QMutexLocker locker(&m_lock);
        before = std::exchange(m_apps, now);
    }
    // A process id may be reused between two scans: a process that started anew, or
    // exec'd another program, is a quit and a launch.
    for (const RunningApp &app : before)
        if (!sameProgram(seenBefore, m_seen, app.pid))
            Q_EMIT terminated(app);
    for (const RunningApp &app : now)
        if (!sameProgram(seenBefore, m_seen, app.pid))
            Q_EMIT launched(app);
}
