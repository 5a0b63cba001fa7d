#include "WholeFile.h"

#include "PrivateFiles.h"

#include <QSaveFile>

#include <algorithm>

namespace WholeFile {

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

std::optional<QString> write(const QString &path, const QByteArray &bytes, Access access)
{
    return write(path, QList<QByteArray>{bytes}, access);
}

std::optional<QString> write(const QString &path, const QList<QByteArray> &pieces, Access access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (access == Access::UserOnly && !PrivateFiles::restrictToUser(file)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    const bool whole = std::all_of(pieces.begin(), pieces.end(), [&](const QByteArray &piece) { return writeAll(file, piece); });
    if (!whole) {
        QString reason = file.errorString();
        if (file.error() == QFileDevice::NoError)
            reason = QStringLiteral("the file could not be written whole");
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace WholeFile
