#include "ModelHubClient.h"

#include "AppError.h"
#include "ReplyPointer.h"
#include "ReplyWatch.h"
#include "WholeFile.h"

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
#include <QCoroTimer>
#include <limits>

namespace modelhub {

namespace {

constexpr int fileAttempts = 4;            // one request and three retries per file and download
// The file lists of the hub's largest model repositories hold a few thousand entries at a few
// hundred bytes each; a list past either bound is not a model's.
constexpr qint64 maxListingBytes = 16 * 1024 * 1024;
constexpr qsizetype maxListedFiles = 10'000;
// An error reply is never read beyond its status; its body is only let through this far.
constexpr qint64 maxErrorBodyBytes = 64 * 1024;
// How far Qt's network thread reads ahead of a file's reply (which is read as it comes). A
// bound matters beyond memory: unbounded, that thread reads a body that arrives as fast as it
// takes it (an endless error body on a busy machine) in one go, without turning to the abort
// that ended the reply, and every later request to the hub, the retry first, waits behind it
// until the idle deadline. Above the error body's bound, which the watch must see crossed.
constexpr qint64 fileReadAheadBytes = 1024 * 1024;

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

QString encodedSegment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Failures that a later request may not meet: the hub busy or failing, or the connection lost.
bool isWorthRetrying(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 429 || status >= 500)
        return true;
    switch (reply->error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // how Qt ends a request after its transfer timeout
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(1024) : QByteArray();
}

// `what` names the thing asked for ("model owner/name", "file x in owner/name").
void throwForReply(QNetworkReply *reply, const QString &what)
{
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The hub answers 401, not 404, for a repository it does not have or does not share.
    if (status == 401)
        throw AppError(QStringLiteral("The model hub has no %1, or does not share it.").arg(what));
    if (status == 403)
        throw AppError(QStringLiteral("The model hub refused access to %1.").arg(what));
    if (status == 404)
        throw AppError(QStringLiteral("The model hub has no %1.").arg(what));
    if (status >= 400)
        throw AppError(QStringLiteral("The model hub answered HTTP %1 for %2.").arg(status).arg(what));
    if (reply->error() != QNetworkReply::NoError)
        throw AppError(QStringLiteral("Could not fetch the %1 from the model hub: %2").arg(what, reply->errorString()));
}

AppError stalled(const QString &what)
{
    return AppError(QStringLiteral("The model hub stopped sending data for the %1.").arg(what));
}

} // namespace

ModelHubClient::ModelHubClient(QNetworkAccessManager *network, QUrl endpoint, HubTiming timing)
    : m_network(network), m_endpoint(std::move(endpoint)), m_timing(timing)
{
}

QNetworkRequest ModelHubClient::hubRequest(const QUrl &url) const
{
    // Its time-out is the ReplyWatch each request gets: Qt's transfer time-out would let a
    // trickle through and end with "Operation canceled".
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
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

QUrl ModelHubClient::hubUrl(const QString &encodedPath) const
{
    QUrl url = m_endpoint;
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/'))
        path.chop(1);
    // The path is encoded already: taken as it stands, not encoded a second time.
    url.setPath(path + encodedPath, QUrl::TolerantMode);
    return url;
}

QCoro::Task<HubListing> ModelHubClient::listFiles(QString repoId, QString revision)
{
    return list(std::move(repoId), std::move(revision), {});
}

QCoro::Task<HubListing> ModelHubClient::list(QString repoId, QString revision, std::stop_token stop)
{
    if (!isSafeRepoId(repoId))
        throw AppError(QStringLiteral("Not a model identifier: %1").arg(repoId));
    QUrl url = hubUrl(QStringLiteral("/api/models/") + repoId + QStringLiteral("/revision/") + encodedSegment(revision));
    url.setQuery(QStringLiteral("blobs=true"));

    ReplyPointer reply(m_network->get(hubRequest(url)));
    // The watch reads the list as it arrives and counts it against the bound; Qt's own buffer
    // holds no more than that meanwhile.
    reply->setReadBufferSize(maxListingBytes + 1);
    auto *watch = new ReplyWatch(reply.get(), maxListingBytes, m_timing.stallTimeout, m_timing.stallBytes);
    watch->setErrorBodyLimit(maxErrorBodyBytes);
    watch->collectBody();
    QNetworkReply *raw = reply.get();
    std::stop_callback onStop(stop, [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); });
    co_await reply.get();
    if (stop.stop_requested())
        co_return HubListing{};
    if (watch->stalled())
        throw stalled(QStringLiteral("file list of %1").arg(repoId));
    if (watch->tooLarge() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2)
        throw AppError(QStringLiteral("The model hub sent a file list for %1 larger than 16 MB.").arg(repoId));
    throwForReply(reply.get(), QStringLiteral("model %1").arg(repoId));

    QJsonParseError parseError{};
    auto document = QJsonDocument::fromJson(watch->body(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !document.object().value(u"siblings").isArray())
        throw AppError(QStringLiteral("The model hub sent an unreadable file list for %1.").arg(repoId));
    if (document.object().value(u"siblings").toArray().size() > maxListedFiles)
        throw AppError(QStringLiteral("The model hub lists more than %1 files for %2.").arg(maxListedFiles).arg(repoId));

    HubListing listing;
    listing.commit = document.object().value(u"sha").toString();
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
        // A large file's blob id is that of its pointer file, not of the content.
        if (lfs.isEmpty())
            file.gitBlobSha1 = object.value(u"blobId").toString().toLatin1().toLower();
        listing.files.push_back(file);
    }
    co_return listing;
}

QCoro::Task<void> ModelHubClient::fetchFile(QString repoId, QString commit, HubFile file, QString target,
                                            QString partial, std::function<void(qint64)> progress, std::stop_token stop)
{
    const QUrl url = hubUrl(u'/' + repoId + QStringLiteral("/resolve/") + encodedSegment(commit) + u'/'
                            + encodedPath(file.path));
    const QString what = QStringLiteral("file %1 in %2").arg(file.path, repoId);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QDir().mkpath(QFileInfo(partial).absolutePath());

    for (int attempt = 1;; ++attempt) {
        // A link at a file's place would make the download write wherever it points.
        for (const QString &path : {partial, target})
            if (WholeFile::isLink(path))
                throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, WholeFile::linkRefusal(path)));
        QFile out(partial);
        if (!out.open(QIODevice::ReadWrite))
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(partial, out.errorString()));
        if (out.size() > file.size)
            out.resize(0); // longer than the file: not a part of it

        // The bytes an earlier attempt left go into the checksums first; new ones follow them.
        QCryptographicHash sha256(QCryptographicHash::Sha256);
        QCryptographicHash gitSha1(QCryptographicHash::Sha1);
        qint64 written = 0;
        const auto startOver = [&] {
            sha256.reset();
            gitSha1.reset();
            if (!file.gitBlobSha1.isEmpty())
                gitSha1.addData(QByteArray("blob ") + QByteArray::number(file.size) + '\0');
            written = 0;
        };
        startOver();
        while (!out.atEnd()) {
            const QByteArray chunk = out.read(1 << 20);
            if (chunk.isEmpty())
                break;
            sha256.addData(chunk);
            gitSha1.addData(chunk);
            written += chunk.size();
        }
        progress(written);

        if (written < file.size) {
            QNetworkRequest request = hubRequest(url);
            if (written > 0)
                request.setRawHeader("Range", "bytes=" + QByteArray::number(written) + '-');
            ReplyPointer reply(m_network->get(request));
            QNetworkReply *raw = reply.get();
            raw->setReadBufferSize(fileReadAheadBytes);
            // The file's own length is held to its listed size below, byte by byte.
            auto *watch = new ReplyWatch(raw, std::numeric_limits<qint64>::max(), m_timing.stallTimeout, m_timing.stallBytes);
            watch->setErrorBodyLimit(maxErrorBodyBytes);
            // A stop may be requested from any thread; the abort must run on the reply's own.
            std::stop_callback onStop(stop, [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); });

            bool writeFailed = false;
            bool longerThanListed = false;
            bool started = false;
            // The handler refers to this frame's locals: it must not outlive them.
            struct Disconnect {
                QMetaObject::Connection connection;
                ~Disconnect() { QObject::disconnect(connection); }
            } guard;
            guard.connection = QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
                const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status != 200 && status != 206)
                    return;
                if (!started && status == 200 && written > 0) {
                    // The server ignored the range and sends the whole file.
                    out.resize(0);
                    out.seek(0);
                    startOver();
                }
                started = true;
                auto chunk = raw->readAll();
                if (written + chunk.size() > file.size) {
                    longerThanListed = true;
                    raw->abort();
                    return;
                }
                if (writeFailed || out.write(chunk) != chunk.size()) {
                    writeFailed = true;
                    raw->abort();
                    return;
                }
                sha256.addData(chunk);
                gitSha1.addData(chunk);
                written += chunk.size();
                progress(written);
            });
            co_await raw;
            if (stop.stop_requested())
                co_return;
            if (writeFailed)
                throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
            if (longerThanListed) {
                out.close();
                QFile::remove(partial);
                throw AppError(QStringLiteral("The model hub sent more than the %1 bytes it listed for the %2.")
                                   .arg(file.size)
                                   .arg(what));
            }
            const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A connection closed early can end the reply without an error: only the size tells.
            const bool cutShort = (status == 200 || status == 206) && written < file.size;
            if (attempt < fileAttempts && (isWorthRetrying(raw) || cutShort)) {
                out.close();
                const auto retryDelay = m_timing.retryDelay * (1 << (attempt - 1));
                co_await QCoro::sleepFor(retryDelay);
                if (stop.stop_requested())
                    co_return;
                continue;
            }
            if (watch->stalled())
                throw stalled(what);
            // 416: the kept part holds the whole file the hub has; the checks below judge it.
            if (status != 416 || written == 0)
                throwForReply(raw, what);
        }

        // A full disk may show only when the last bytes are flushed.
        const bool flushed = out.flush();
        out.close();
        if (!flushed || out.error() != QFileDevice::NoError)
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
        if (written != file.size)
            throw AppError(QStringLiteral("The download of %1 is incomplete (%2 of %3 bytes).").arg(file.path).arg(written).arg(file.size));
        const bool checksumWrong = (!file.sha256.isEmpty() && sha256.result().toHex() != file.sha256)
                                   || (!file.gitBlobSha1.isEmpty() && gitSha1.result().toHex() != file.gitBlobSha1);
        if (checksumWrong) {
            QFile::remove(partial);
            throw AppError(QStringLiteral("The download of %1 is corrupt (checksum mismatch).").arg(file.path));
        }
        QFile::remove(target);
        if (!QFile::rename(partial, target))
            throw AppError(QStringLiteral("Cannot write %1.").arg(target));
        co_return;
    }
}

QCoro::Task<DownloadOutcome> ModelHubClient::download(DownloadRequest request)
{
    const HubListing listing = co_await list(request.repoId, request.revision, request.stop);
    if (request.stop.stop_requested())
        co_return DownloadOutcome::cancelled;
    const QList<HubFile> files = request.select ? request.select(listing.files) : listing.files;
    if (files.isEmpty())
        throw AppError(QStringLiteral("The model hub lists no files to download for %1.").arg(request.repoId));
    // The hub lists every file's size when asked for its blobs; a file without one could not
    // be held to a length, and an endless body would fill the disk.
    for (const HubFile &file : files)
        if (file.size < 0)
            throw AppError(QStringLiteral("The model hub listed no size for the file %1 in %2, so it is not downloaded.")
                               .arg(file.path, request.repoId));
    const QString commit = listing.commit.isEmpty() ? request.revision : listing.commit;

    const QFileInfo destinationInfo(request.destination);
    const QString parent = destinationInfo.absolutePath();
    // Beside the destination, never inside a folder that holds the hub's own names: the
    // finished files, the parts still growing, and the commit they all came from.
    const QString hidden = QDir(parent).filePath(u'.' + destinationInfo.fileName());
    const QString staging = hidden + QStringLiteral(".partial");
    const QString growing = hidden + QStringLiteral(".incomplete");
    const QString commitMark = hidden + QStringLiteral(".commit");
    const auto removeBookkeeping = [&] {
        QDir(staging).removeRecursively();
        QDir(growing).removeRecursively();
        QFile::remove(commitMark);
    };
    // What an earlier download staged is resumed only when it came from the same commit.
    if (readSmallFile(commitMark) != commit.toUtf8())
        removeBookkeeping();
    if (!QDir().mkpath(staging))
        throw AppError(QStringLiteral("Cannot create the folder %1.").arg(staging));
    if (const auto failure = WholeFile::write(commitMark, commit.toUtf8(), WholeFile::Access::Default))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(commitMark, *failure));

    qint64 totalBytes = 0;
    for (const auto &file : files)
        totalBytes += file.size;
    qint64 doneBytes = 0;    // of the files finished
    qint64 currentBytes = 0; // of the file being fetched
    int doneFiles = 0;
    auto report = [&] {
        if (!request.progress)
            return;
        double fraction = totalBytes > 0 ? double(doneBytes + currentBytes) / double(totalBytes)
                                         : double(doneFiles) / double(files.size());
        request.progress(std::min(fraction, 1.0));
    };
    report();

    // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
    const std::function<void(qint64)> progress = [&](qint64 bytes) {
        currentBytes = bytes;
        report();
    };
    for (const auto &file : files) {
        const QString target = QDir(staging).filePath(file.path);
        // Finished and checked by an earlier download of this commit.
        const bool staged = QFileInfo::exists(target) && QFileInfo(target).size() == file.size;
        if (!staged) {
            const QString growingFile = QDir(growing).filePath(file.path);
            co_await fetchFile(request.repoId, commit, file, target, growingFile, progress, request.stop);
            if (request.stop.stop_requested()) {
                removeBookkeeping();
                co_return DownloadOutcome::cancelled;
            }
        }
        currentBytes = 0;
        doneBytes += file.size;
        ++doneFiles;
        report();
    }
    QDir(growing).removeRecursively();
    QFile::remove(commitMark);

    // Swap the complete folder into place; an older copy is kept until the swap succeeded.
    const QString previous = QDir(parent).filePath(u'.' + destinationInfo.fileName() + QStringLiteral(".old"));
    QDir(previous).removeRecursively();
    bool hadPrevious = QFileInfo::exists(request.destination);
    if (hadPrevious && !QDir().rename(request.destination, previous))
        throw AppError(QStringLiteral("Cannot replace the folder %1.").arg(request.destination));
    if (!QDir().rename(staging, request.destination)) {
        if (hadPrevious)
            QDir().rename(previous, request.destination);
        throw AppError(QStringLiteral("Cannot move the download into %1.").arg(request.destination));
    }
    QDir(previous).removeRecursively();
    if (request.progress && totalBytes == 0)
        request.progress(1.0);
    co_return DownloadOutcome::completed;
}

} // namespace modelhub
