#include "ProcRunningApps.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plain system calls: a scan reads a file of every process every few seconds, and QFile
// adds a stat to each open.
QByteArray readSmallFile(const QString &path)
{
    const int file = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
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

// Chromium-based programs mark their child processes with "--type=…"; Firefox with
// "-contentproc".
bool isHelperProcess(const QList<QByteArray> &arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), [](const QByteArray &argument) {
        return argument.startsWith("--type=") || argument == "-contentproc";
    });
}

// A process's start time and kernel name from its "stat" line; nothing for a zombie, which
// is no longer running anything.
std::optional<ProcRunningApps::Seen> identityOf(const QByteArray &stat)
{
    // "pid (comm) state ppid ..." where comm may itself hold spaces and parentheses.
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    constexpr int stateField = 0, startTimeField = 19; // the 3rd and the 22nd of the line
    if (fields.size() <= startTimeField || fields[stateField] == "Z" || fields[stateField] == "X")
        return std::nullopt;
    return ProcRunningApps::Seen{fields[startTimeField], stat.mid(open + 1, close - open - 1), std::nullopt};
}

std::optional<RunningApp> readApp(const QString &folder, qint64 pid)
{
    const QList<QByteArray> arguments = readSmallFile(folder + QStringLiteral("/cmdline")).split('\0');
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return std::nullopt; // kernel threads have no command line
    if (isHelperProcess(arguments))
        return std::nullopt;
    // The executable's own file name is not cut to 15 characters as "comm" is; a
    // process that exec'd a script shows the interpreter there, so prefer argv[0]'s
    // name when the link cannot be read.
    QString executable = QFileInfo(QFile::symLinkTarget(folder + QStringLiteral("/exe"))).fileName();
    if (executable.isEmpty())
        executable = QFileInfo(QFile::decodeName(arguments.first())).fileName();
    executable.remove(QStringLiteral(" (deleted)"));
    const QString name = QString::fromUtf8(readSmallFile(folder + QStringLiteral("/comm"))).trimmed();
    return RunningApp{pid, executable, name};
}

} // namespace

ProcRunningApps::ProcRunningApps(std::chrono::milliseconds scanInterval, QObject *parent)
    : RunningApps(parent), m_apps(scan(m_seen))
{
    m_timer.setInterval(scanInterval);
    connect(&m_timer, &QTimer::timeout, this, &ProcRunningApps::rescan);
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
    DIR *proc = opendir("/proc");
    if (!proc)
        return apps;
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const qint64 pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        struct stat info {};
        if (fstatat(dirfd(proc), entry->d_name, &info, 0) != 0 || info.st_uid != self)
            continue;
        const QString folder = QStringLiteral("/proc/") + QLatin1StringView(entry->d_name);
        std::optional<Seen> process = identityOf(readSmallFile(folder + QStringLiteral("/stat")));
        if (!process)
            continue; // gone, or a zombie
        const auto known = seen.constFind(pid);
        if (known != seen.cend() && known->startTime == process->startTime && known->kernelName == process->kernelName)
            process->app = known->app;
        else
            process->app = readApp(folder, pid);
        if (process->app)
            apps.append(*process->app);
        now.insert(pid, *std::move(process));
    }
    closedir(proc);
    seen = std::move(now);
    std::sort(apps.begin(), apps.end(), [](const RunningApp &a, const RunningApp &b) { return a.pid < b.pid; });
    return apps;
}

bool ProcRunningApps::sameProgram(const SeenProcesses &a, const SeenProcesses &b, qint64 pid)
{
    const Seen first = a.value(pid);
    const Seen second = b.value(pid);
    return first.app && second.app && first.startTime == second.startTime
        && first.app->executable == second.app->executable;
}

void ProcRunningApps::rescan()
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
