#include "TrackFolder.h"

#include "AppError.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

void preparePrivateFolder(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const auto failure = [&](const QString &reason) {
        return AppError(QStringLiteral("Cannot use the recordings folder %1: %2").arg(path, reason));
    };
    if (::mkdir(nativePath.constData(), 0700) != 0 && errno != EEXIST)
        throw failure(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    if (::lstat(nativePath.constData(), &status) != 0)
        throw failure(QString::fromLocal8Bit(std::strerror(errno)));
    // Someone else's folder (or a link to one) in a shared temporary folder could expose or
    // redirect the recordings.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw failure(QStringLiteral("it is not a folder of this user"));
    if ((status.st_mode & 07777) != 0700 && ::chmod(nativePath.constData(), 0700) != 0)
        throw failure(QString::fromLocal8Bit(std::strerror(errno)));
}
