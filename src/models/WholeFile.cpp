#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {

namespace {

// The process's umask, read without changing it (umask() would race with other threads
// creating files).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 022;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool writeAll(QIODevice &device, const QByteArray &bytes)
{
    // A short write is retried with the rest: the retry fails with the real reason
    // ("No space left on device", "File too large"), or goes on where it may.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 wrote = device.write(bytes.constData() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    // A buffered file meets the full disk when it flushes. A flush that falls short keeps
    // the rest, so a second one writes it or fails with the reason.
    auto *file = qobject_cast<QFileDevice *>(&device);
    return !file || file->flush() || file->flush();
}

bool isLink(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString linkRefusal(const QString &path)
{
    return QStringLiteral("%1 is a symbolic link, and the app does not write through links").arg(path);
}

std::optional<QString> write(const QString &path, const QByteArray &bytes, Access access)
{
    return write(path, QList<QByteArray>{bytes}, access);
}

std::optional<QString> write(const QString &path, const QList<QByteArray> &pieces, Access access)
{
    return write(path, pieces.size(), [&](qsizetype i) { return pieces[i]; }, access);
}

std::optional<QString> write(const QString &path, qsizetype count, const std::function<QByteArray(qsizetype)> &piece,
                             Access access, const std::function<std::optional<QString>(int handle)> &beforeRename)
{
    if (isLink(path))
        return linkRefusal(path);
    // QTemporaryFile creates its file exclusively and user-only, and is removed on any
    // failure below. QSaveFile is not used: it writes to the target of a link.
    QTemporaryFile file(QFileInfo(path).absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return file.errorString();
    if (access == Access::Default && ::fchmod(file.handle(), 0666 & ~currentUmask()) != 0)
        return errnoText(errno);
    bool whole = true;
    for (qsizetype i = 0; i < count && whole; ++i)
        whole = writeAll(file, piece(i));
    if (!whole) {
        if (file.error() == QFileDevice::NoError)
            return QStringLiteral("the file could not be written whole");
        return file.errorString();
    }
    if (::fsync(file.handle()) != 0)
        return errnoText(errno);
    if (beforeRename)
        if (std::optional<QString> refused = beforeRename(file.handle()))
            return refused;
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return errnoText(errno);
    file.setAutoRemove(false);
    return std::nullopt;
}

} // namespace WholeFile
