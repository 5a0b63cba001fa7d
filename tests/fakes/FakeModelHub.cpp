/*
 * Serves a fake model hub over a FakeHttpServer whose every request is handed to answer(). Tests
 * fill repositories with addFile and set the public fields (failingFiles, faults, listingFaults,
 * extraListedFiles, listsSizes, commit) before the request they should affect, because answer()
 * reads them when each request arrives. The listing path builds a JSON file list with git blob ids
 * and large-file hashes. The download path serves content with byte ranges and redirects large
 * files to a /cdn/ path on the same server. Queued faults are used up one per response, oldest
 * first.
 */
#include "FakeModelHub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The lambda holds this, so each request the server receives is answered by this hub's answer().
FakeModelHub::FakeModelHub() : m_server([this](const FakeHttpServer::Request &request) { return answer(request); })
{
}

void FakeModelHub::addFile(const QString &repoId, const QString &path, const QByteArray &content)
{
    // Replaces any earlier file at the same path, with `served` left null so downloads send
    // `content`.
    m_repos[repoId][path] = File{content, {}, path.endsWith(QStringLiteral(".safetensors"))};
}

QStringList FakeModelHub::requestPaths() const
{
    QStringList paths;
    for (const auto &request : m_server.requests)
        paths << request.path;
    return paths;
}

namespace {

// The response with a fault of the fault list applied.
FakeHttpServer::Response withFault(FakeHttpServer::Response response, const FakeModelHub::Fault &fault)
{
    // A hanging fault wins over every other field: nothing is sent at all.
    if (fault.hangs)
        return FakeHttpServer::Response::none();
    // A status replaces the body with an error JSON and drops headers such as a 206's
    // Content-Range.
    if (fault.status) {
        response.status = fault.status;
        response.body = "{\"error\":\"failing\"}";
        response.headers.clear();
    }
    response.stallAfter = fault.stallAfter;
    // With trickling the body is emptied, so the whole answer is `endlessByte` sent one byte at a
    // time.
    if (fault.trickleEvery.count() > 0)
        response.body.clear(); // all of it a byte at a time
    if (fault.endless || fault.trickleEvery.count() > 0)
        response.endlessByte = 'x';
    response.trickleEvery = fault.trickleEvery;
    response.announcesLength = !fault.unsized;
    return response;
}

} // namespace

FakeHttpServer::Response FakeModelHub::answer(const FakeHttpServer::Request &request)
{
    using Response = FakeHttpServer::Response;
    // Only GET is served; any other method gets 405.
    if (request.method != "GET")
        return {405, {}, "text/plain", {}};
    const QString &path = request.path;

    static const QString api = QStringLiteral("/api/models/");
    if (path.startsWith(api)) {
        // For example, "/api/models/org/m/revision/main" splits into
        // ["org","m","revision","main"], which is the only accepted shape.
        auto parts = path.mid(api.size()).split(u'/');
        if (parts.size() != 4 || parts[2] != u"revision" || request.queryItem(QStringLiteral("blobs")) != u"true")
            return Response::json(400, R"({"error":"Bad request"})");
        auto repo = m_repos.find(parts[0] + u'/' + parts[1]);
        if (repo == m_repos.end())
            return Response::json(401, R"({"error":"Invalid username or password."})");
        QJsonArray siblings;
        // QMap iterates in key order, so siblings are listed sorted by path.
        for (auto it = repo->begin(); it != repo->end(); ++it) {
            const auto &content = it->content;
            QJsonObject entry{{u"rfilename"_qs, it.key()}, {u"size"_qs, content.size()}};
            const QByteArray sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
            // A large file's git blob is its pointer file.
            const QByteArray gitContent = it->largeFile ? "version https://git-lfs.github.com/spec/v1\noid sha256:" + sha256
                                                              + "\nsize " + QByteArray::number(content.size()) + '\n'
                                                        : content;
            // The git object hash input is "blob <size>\0<bytes>"; a 3-byte file "abc" hashes
            // "blob 3\0abc". For a large file the bytes are its pointer text, not its content.
            auto blob = "blob " + QByteArray::number(gitContent.size()) + '\0' + gitContent;
            entry[u"blobId"_qs] = QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex());
            if (it->largeFile)
                entry[u"lfs"_qs] = QJsonObject{{u"size"_qs, content.size()}, {u"sha256"_qs, QString::fromLatin1(sha256)}};
            // Without sizes the blobId stays, but the lfs object goes too, since it carries a
            // size.
            if (!listsSizes) {
                entry.remove(u"size"_qs);
                entry.remove(u"lfs"_qs);
            }
            siblings.append(entry);
        }
        // Extra entries have no blobId and are not in m_repos, so downloading one answers 404.
        for (int i = 0; i < extraListedFiles; ++i)
            siblings.append(QJsonObject{{u"rfilename"_qs, QStringLiteral("extra/%1.bin").arg(i)}, {u"size"_qs, 1}});
        const Response listing = Response::json(200, QJsonDocument(QJsonObject{{u"sha"_qs, commit}, {u"siblings"_qs, siblings}})
                                                         .toJson(QJsonDocument::Compact));
        // Each listing request takes at most one queued listing fault.
        return listingFaults.isEmpty() ? listing : withFault(listing, listingFaults.takeFirst());
    }

    // "/<owner>/<name>/resolve/<rev>/<path>" or its redirect target "/cdn/<owner>/<name>/<path>".
    const bool viaCdn = path.startsWith(QStringLiteral("/cdn/"));
    // "/org/m/resolve/main/sub/a.json" splits into ["org","m","resolve","main","sub","a.json"], so
    // the file path is "sub/a.json". The revision part is never checked, so any revision serves.
    auto parts = path.mid(viaCdn ? 5 : 1).split(u'/');
    const int fileStart = viaCdn ? 2 : 4;
    const Response notFound{404, {}, "text/plain", {}};
    if (parts.size() <= fileStart || (!viaCdn && parts[2] != u"resolve"))
        return notFound;
    const QString repoId = parts[0] + u'/' + parts[1];
    const QString filePath = parts.mid(fileStart).join(u'/');
    auto repo = m_repos.find(repoId);
    if (repo == m_repos.end() || !repo->contains(filePath))
        return notFound;
    // Failing statuses are keyed by file path alone, across repositories, and are checked before
    // the large-file redirect.
    if (failingFiles.contains(filePath))
        return {failingFiles.value(filePath), {}, "text/plain", {}};
    const File &file = (*repo)[filePath];
    if (file.largeFile && !viaCdn) {
        const QByteArray cdn = "http://localhost:" + QByteArray::number(m_server.port()) + "/cdn/";
        // The redirect names "localhost" at this server's own port, so the second request comes
        // back to answer() with the /cdn/ prefix.
        return {302, {}, "text/plain", {{"Location", cdn + repoId.toUtf8() + '/' + filePath.toUtf8()}}};
    }
    Response response{200, file.served.isNull() ? file.content : file.served, "application/octet-stream", {}};
    // Only open-ended "bytes=N-" ranges are honoured; any other Range header gets the full 200.
    // With a 10-byte body, "bytes=4-" gives "bytes 4-9/10" and the last 6 bytes.
    if (const QByteArray range = request.header("range"); range.startsWith("bytes=") && range.endsWith('-')) {
        const qsizetype from = range.mid(6, range.size() - 7).toLongLong();
        if (from >= response.body.size())
            return {416, {}, "text/plain", {}};
        response.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                      + QByteArray::number(response.body.size() - 1) + '/'
                                                      + QByteArray::number(response.body.size())});
        response.status = 206;
        response.body = response.body.mid(from);
    }
    // A fault is applied after the range, so stallAfter counts bytes of the partial body. For
    // large files it applies to the /cdn/ request, since the redirect returned earlier.
    if (QList<Fault> &pending = faults[filePath]; !pending.isEmpty())
        return withFault(response, pending.takeFirst());
    return response;
}
