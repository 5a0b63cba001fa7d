#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

bool makeFolder(const QString &path)
{
    QStringList missing;
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return false;
        folder = parent;
    }
    const QFileDevice::Permissions userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString &next : std::as_const(missing))
        if (!QDir().mkdir(next, userOnly) && !QFileInfo(next).isDir())
            return false;
    return true;
}

bool restrictToUser(QFileDevice &file)
{
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool isPrivateFolder(const QString &path, bool mayChangeMode)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 077) == 0)
        return true;
    return mayChangeMode && ::chmod(native.constData(), 0700) == 0;
}

QString privateFolderIn(const QString &parent)
{
    if (parent.isEmpty() || !QDir::isAbsolutePath(parent))
        return {};
    const QString folder = QDir(parent).filePath(QStringLiteral("quorvella"));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return isPrivateFolder(folder, true) ? folder : QString();
}

QStringList runtimeParents()
{
    // The runtime folder only when it is the user's own: with XDG_RUNTIME_DIR unset, Qt
    // offers a folder in the shared temporary folder that anyone could have made first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QStringList parents;
    if (isPrivateFolder(runtime, false))
        parents << runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        makeFolder(cache);
        parents << cache;
    }
    return parents;
}

QString runtimeFolder()
{
    for (const QString &parent : runtimeParents())
        if (const QString folder = privateFolderIn(parent); !folder.isEmpty())
            return folder;
    return {};
}

QString runtimeFolderProblem()
{
    QStringList problems;
    for (const QString &parent : runtimeParents()) {
        const QString folder = QDir(parent).filePath(QStringLiteral("quorvella"));
        struct stat info {};
        QString problem;
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
            problem = QStringLiteral("the folder %1 cannot be created");
        else if (S_ISLNK(info.st_mode))
            problem = QStringLiteral("%1 is a link, not a folder");
        else if (!S_ISDIR(info.st_mode))
            problem = QStringLiteral("%1 is not a folder");
        else if (info.st_uid != ::geteuid())
            problem = QStringLiteral("the folder %1 belongs to another user");
        else
            problem = QStringLiteral("others may enter the folder %1");
        problems.append(problem.arg(folder));
    }
    if (problems.isEmpty())
        return QStringLiteral("neither a runtime folder nor a cache folder is known");
    return problems.join(QStringLiteral("; "));
}

} // namespace PrivateFiles
