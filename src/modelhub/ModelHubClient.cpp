#include "ModelHubClient.h"

#include "AppError.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <memory>

namespace modelhub {

namespace {

constexpr int transferTimeoutMs = 60'000; // no bytes for this long ends a request

bool isSafeRepoId(const QString &repoId)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return pattern.match(repoId).hasMatch() && !repoId.contains(QStringLiteral(".."));
}

// A listed path must stay inside the destination: relative, no "." or ".." parts.
bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    for (const auto &part : path.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

QString encodedPath(const QString &path)
{
    QStringList parts;
    for (const auto &part : path.split(u'/'))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return parts.join(u'/');
}

void throwForReply(QNetworkReply *reply, const QString &what)
{
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 401 || status == 403)
        throw AppError(QStringLiteral("The model hub refused access to %1.").arg(what));
    if (status == 404)
        throw AppError(QStringLiteral("The model hub has no %1.").arg(what));
    if (status >= 400)
        throw AppError(QStringLiteral("The model hub answered HTTP %1 for %2.").arg(status).arg(what));
    if (reply->error() != QNetworkReply::NoError)
        throw AppError(reply->errorString());
}

// A reply resumes its awaiting coroutine from inside its own finished signal, so it
// must not be deleted right away.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;

QNetworkRequest hubRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

} // namespace

ModelHubClient::ModelHubClient(QNetworkAccessManager *network, QUrl endpoint)
    : m_network(network), m_endpoint(std::move(endpoint))
{
}

QUrl ModelHubClient::defaultEndpoint()
{
    auto fromEnvironment = qEnvironmentVariable("HF_ENDPOINT");
    if (!fromEnvironment.isEmpty())
        return QUrl(fromEnvironment);
    return QUrl(QStringLiteral("https://huggingface.co"));
}

QString ModelHubClient::defaultDownloadBase(const QString &documentsFolder)
{
    return QDir(documentsFolder).filePath(QStringLiteral("huggingface"));
}

QString ModelHubClient::repositoryFolder(const QString &downloadBase, const QString &repoId)
{
    if (!isSafeRepoId(repoId))
        throw AppError(QStringLiteral("Not a model identifier: %1").arg(repoId));
    return QDir(downloadBase).filePath(QStringLiteral("models/") + repoId);
}

QCoro::Task<QList<HubFile>> ModelHubClient::listFiles(QString repoId, QString revision)
{
    if (!isSafeRepoId(repoId))
        throw AppError(QStringLiteral("Not a model identifier: %1").arg(repoId));
    QUrl url = m_endpoint;
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + QStringLiteral("/api/models/") + repoId
                + QStringLiteral("/revision/") + QString::fromLatin1(QUrl::toPercentEncoding(revision)));
    url.setQuery(QStringLiteral("blobs=true"));

    ReplyPointer reply(m_network->get(hubRequest(url)));
    co_await reply.get();
    throwForReply(reply.get(), QStringLiteral("model %1").arg(repoId));

    QJsonParseError parseError{};
    auto document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !document.object().value(u"siblings").isArray())
        throw AppError(QStringLiteral("The model hub sent an unreadable file list for %1.").arg(repoId));

    QList<HubFile> files;
    for (const auto &entry : document.object().value(u"siblings").toArray()) {
        auto object = entry.toObject();
        HubFile file;
        file.path = object.value(u"rfilename").toString();
        if (!isSafeRelativePath(file.path))
            throw AppError(QStringLiteral("The model hub listed an unsafe file name for %1.").arg(repoId));
        auto lfs = object.value(u"lfs").toObject();
        if (object.value(u"size").isDouble())
            file.size = object.value(u"size").toInteger(-1);
        if (lfs.value(u"size").isDouble())
            file.size = lfs.value(u"size").toInteger(-1);
        file.sha256 = lfs.value(u"sha256").toString().toLatin1().toLower();
        if (lfs.isEmpty())
            file.gitBlobSha1 = object.value(u"blobId").toString().toLatin1().toLower();
        files.push_back(file);
    }
    co_return files;
}

QCoro::Task<void> ModelHubClient::fetchFile(QString repoId, QString revision, HubFile file, QString target,
                                            std::function<void(qint64)> received, std::stop_token stop)
{
    QUrl url = m_endpoint;
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + u'/' + repoId + QStringLiteral("/resolve/")
                + QString::fromLatin1(QUrl::toPercentEncoding(revision)) + u'/' + encodedPath(file.path));

    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));

    QCryptographicHash sha256(QCryptographicHash::Sha256);
    QCryptographicHash gitSha1(QCryptographicHash::Sha1);
    if (!file.gitBlobSha1.isEmpty() && file.size >= 0)
        gitSha1.addData(QByteArray("blob ") + QByteArray::number(file.size) + '\0');

    ReplyPointer reply(m_network->get(hubRequest(url)));
    QNetworkReply *raw = reply.get();
    // A stop may be requested from any thread; the abort must run on the reply's own.
    std::stop_callback onStop(stop, [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); });

    qint64 written = 0;
    bool writeFailed = false;
    // The handler refers to this frame's locals: it must not outlive them.
    struct Disconnect {
        QMetaObject::Connection connection;
        ~Disconnect() { QObject::disconnect(connection); }
    } guard;
    guard.connection = QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 300)
            return;
        auto chunk = raw->readAll();
        if (writeFailed || out.write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
            return;
        }
        sha256.addData(chunk);
        gitSha1.addData(chunk);
        written += chunk.size();
        received(chunk.size());
    });
    co_await raw;
    if (stop.stop_requested())
        co_return;
    if (writeFailed)
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    throwForReply(raw, QStringLiteral("file %1 in %2").arg(file.path, repoId));
    out.close();

    if (file.size >= 0 && written != file.size)
        throw AppError(QStringLiteral("The download of %1 is incomplete (%2 of %3 bytes).").arg(file.path).arg(written).arg(file.size));
    bool checksumWrong = (!file.sha256.isEmpty() && sha256.result().toHex() != file.sha256)
                         || (!file.gitBlobSha1.isEmpty() && file.size >= 0 && gitSha1.result().toHex() != file.gitBlobSha1);
    if (checksumWrong)
        throw AppError(QStringLiteral("The download of %1 is corrupt (checksum mismatch).").arg(file.path));
}

QCoro::Task<DownloadOutcome> ModelHubClient::download(DownloadRequest request)
{
    auto files = co_await listFiles(request.repoId, request.revision);
    if (request.fileFilter) {
        QList<HubFile> wanted;
        for (const auto &file : files) {
            if (request.fileFilter(file))
                wanted.push_back(file);
        }
        files = wanted;
    }
    if (files.isEmpty())
        throw AppError(QStringLiteral("The model hub lists no files to download for %1.").arg(request.repoId));

    const QFileInfo destinationInfo(request.destination);
    const QString parent = destinationInfo.absolutePath();
    const QString staging = QDir(parent).filePath(u'.' + destinationInfo.fileName() + QStringLiteral(".partial"));
    QDir(staging).removeRecursively(); // what an earlier, interrupted download left
    if (!QDir().mkpath(staging))
        throw AppError(QStringLiteral("Cannot create the folder %1.").arg(staging));

    qint64 totalBytes = 0;
    for (const auto &file : files)
        totalBytes += std::max<qint64>(file.size, 0);
    qint64 doneBytes = 0;
    int doneFiles = 0;
    auto report = [&] {
        if (!request.progress)
            return;
        double fraction = totalBytes > 0 ? double(doneBytes) / double(totalBytes) : double(doneFiles) / double(files.size());
        request.progress(std::min(fraction, 1.0));
    };
    report();

    // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
    const std::function<void(qint64)> received = [&](qint64 bytes) {
        doneBytes += bytes;
        report();
    };
    try {
        for (const auto &file : files) {
            co_await fetchFile(request.repoId, request.revision, file, QDir(staging).filePath(file.path), received,
                               request.stop);
            if (request.stop.stop_requested()) {
                QDir(staging).removeRecursively();
                co_return DownloadOutcome::cancelled;
            }
            ++doneFiles;
        }
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }

    // Swap the complete folder into place; an older copy is kept until the swap succeeded.
    const QString previous = QDir(parent).filePath(u'.' + destinationInfo.fileName() + QStringLiteral(".old"));
    QDir(previous).removeRecursively();
    bool hadPrevious = QFileInfo::exists(request.destination);
    if (hadPrevious && !QDir().rename(request.destination, previous)) {
        QDir(staging).removeRecursively();
        throw AppError(QStringLiteral("Cannot replace the folder %1.").arg(request.destination));
    }
    if (!QDir().rename(staging, request.destination)) {
        if (hadPrevious)
            QDir().rename(previous, request.destination);
        QDir(staging).removeRecursively();
        throw AppError(QStringLiteral("Cannot move the download into %1.").arg(request.destination));
    }
    QDir(previous).removeRecursively();
    if (request.progress && totalBytes == 0)
        request.progress(1.0);
    co_return DownloadOutcome::completed;
}

} // namespace modelhub
