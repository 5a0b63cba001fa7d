#include "ProcRunningApps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(64 * 1024);
}

// Chromium-based programs mark their child processes with "--type=…"; Firefox with
// "-contentproc".
bool isHelperProcess(const QList<QByteArray> &arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), [](const QByteArray &argument) {
        return argument.startsWith("--type=") || argument == "-contentproc";
    });
}

} // namespace

ProcRunningApps::ProcRunningApps(std::chrono::milliseconds scanInterval, QObject *parent)
    : RunningApps(parent), m_apps(scan())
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
    const uid_t self = getuid();
    QList<RunningApp> apps;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        struct stat info {};
        if (stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != self)
            continue;
        const QList<QByteArray> arguments = readSmallFile(folder + QStringLiteral("/cmdline")).split('\0');
        if (arguments.isEmpty() || arguments.first().isEmpty())
            continue; // kernel threads and zombies have no command line
        if (isHelperProcess(arguments))
            continue;
        // The executable's own file name is not cut to 15 characters as "comm" is; a
        // process that exec'd a script shows the interpreter there, so prefer argv[0]'s
        // name when the link cannot be read.
        QString executable = QFileInfo(QFile::symLinkTarget(folder + QStringLiteral("/exe"))).fileName();
        if (executable.isEmpty())
            executable = QFileInfo(QFile::decodeName(arguments.first())).fileName();
        executable.remove(QStringLiteral(" (deleted)"));
        const QString name = QString::fromUtf8(readSmallFile(folder + QStringLiteral("/comm"))).trimmed();
        apps.append({pid, executable, name});
    }
    std::sort(apps.begin(), apps.end(), [](const RunningApp &a, const RunningApp &b) { return a.pid < b.pid; });
    return apps;
}

void ProcRunningApps::rescan()
{
    const QList<RunningApp> now = scan();
    QList<RunningApp> before;
    {
        QMutexLocker locker(&m_lock);
        before = std::exchange(m_apps, now);
    }
    // A process id may be reused between two scans, so the program's name is part of the key.
    const auto keys = [](const QList<RunningApp> &apps) {
        QSet<std::pair<qint64, QString>> set;
        for (const RunningApp &app : apps)
            set.insert({app.pid, app.executable});
        return set;
    };
    const auto beforeKeys = keys(before);
    const auto nowKeys = keys(now);
    for (const RunningApp &app : before)
        if (!nowKeys.contains({app.pid, app.executable}))
            Q_EMIT terminated(app);
    for (const RunningApp &app : now)
        if (!beforeKeys.contains({app.pid, app.executable}))
            Q_EMIT launched(app);
}
