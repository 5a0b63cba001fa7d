#include "ModelRepair.h"

#include "AppError.h"
#include "Logging.h"
#include "WorkerTask.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace modelhub {

namespace {

// The hash of `prefix` and then the file's content, in hex; empty when it cannot be read.
QByteArray hashOf(const QString &path, QCryptographicHash::Algorithm algorithm, const QByteArray &prefix = {})
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(algorithm);
    hash.addData(prefix);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

bool matches(const QString &path, const HubFile &file)
{
    const QFileInfo info(path);
    if (!info.isFile() || (file.size >= 0 && info.size() != file.size))
        return false;
    if (!file.sha256.isEmpty())
        return hashOf(path, QCryptographicHash::Sha256) == file.sha256;
    if (!file.gitBlobSha1.isEmpty())
        return hashOf(path, QCryptographicHash::Sha1, "blob " + QByteArray::number(info.size()) + '\0')
               == file.gitBlobSha1;
    return true;
}

} // namespace

QByteArray fileSha256(const QString &path)
{
    return hashOf(path, QCryptographicHash::Sha256);
}

QList<HubFile> damagedFiles(const QString &folder, const QList<HubFile> &listed)
{
    QList<HubFile> damaged;
    for (const HubFile &file : listed)
        if (!matches(QDir(folder).filePath(file.path), file))
            damaged.append(file);
    return damaged;
}

QCoro::Task<bool> repairDownload(ModelHubClient &hub, DownloadRequest request)
{
    QCoro::Task<HubListing> listing = hub.listFiles(request.repoId, request.revision);
    const HubListing listed = co_await std::move(listing);
    const QList<HubFile> wanted = request.select ? request.select(listed.files) : listed.files;
    const QString folder = request.destination;
    QCoro::Task<QList<HubFile>> checking = onWorker([folder, wanted] { return damagedFiles(folder, wanted); });
    const QList<HubFile> damaged = co_await std::move(checking);
    if (damaged.isEmpty())
        co_return false;
    qCInfo(lcQuorvella).noquote() << "Fetching again" << damaged.size() << "damaged files of" << request.repoId;

    // The wrong files are fetched beside the model, checked as any download is, and only then
    // take the place of the damaged ones.
    const QFileInfo destination(folder);
    const QString fetched = QDir(destination.absolutePath()).filePath(u'.' + destination.fileName() + QStringLiteral(".repair"));
    QDir(fetched).removeRecursively();
    QStringList paths;
    for (const HubFile &file : damaged)
        paths.append(file.path);
    request.select = [paths](const QList<HubFile> &files) {
        QList<HubFile> chosen;
        for (const HubFile &file : files)
            if (paths.contains(file.path))
                chosen.append(file);
        return chosen;
    };
    request.destination = fetched;
    QCoro::Task<DownloadOutcome> downloading = hub.download(std::move(request));
    if (co_await std::move(downloading) == DownloadOutcome::cancelled)
        co_return false;
    for (const QString &path : paths) {
        const QString target = QDir(folder).filePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        if (!QFile::rename(QDir(fetched).filePath(path), target))
            throw AppError(QStringLiteral("Cannot write %1.").arg(target));
    }
    QDir(fetched).removeRecursively();
    co_return true;
}

} // namespace modelhub
