#include "FakeModelHub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

FakeModelHub::FakeModelHub() : m_server([this](const FakeHttpServer::Request &request) { return answer(request); })
{
}

void FakeModelHub::addFile(const QString &repoId, const QString &path, const QByteArray &content)
{
    m_repos[repoId][path] = File{content, {}, path.endsWith(QStringLiteral(".safetensors"))};
}

QStringList FakeModelHub::requestPaths() const
{
    QStringList paths;
    for (const auto &request : m_server.requests)
        paths << request.path;
    return paths;
}

FakeHttpServer::Response FakeModelHub::answer(const FakeHttpServer::Request &request)
{
    using Response = FakeHttpServer::Response;
    if (request.method != "GET")
        return {405, {}, "text/plain", {}};
    const QString &path = request.path;

    static const QString api = QStringLiteral("/api/models/");
    if (path.startsWith(api)) {
        auto parts = path.mid(api.size()).split(u'/');
        if (parts.size() != 4 || parts[2] != u"revision" || request.queryItem(QStringLiteral("blobs")) != u"true")
            return Response::json(400, R"({"error":"Bad request"})");
        auto repo = m_repos.find(parts[0] + u'/' + parts[1]);
        if (repo == m_repos.end())
            return Response::json(404, R"({"error":"Repository not found"})");
        QJsonArray siblings;
        for (auto it = repo->begin(); it != repo->end(); ++it) {
            const auto &content = it->content;
            QJsonObject entry{{u"rfilename"_qs, it.key()}, {u"size"_qs, content.size()}};
            if (it->largeFile) {
                entry[u"lfs"_qs] = QJsonObject{
                    {u"size"_qs, content.size()},
                    {u"sha256"_qs, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())}};
            } else {
                auto blob = "blob " + QByteArray::number(content.size()) + '\0' + content;
                entry[u"blobId"_qs] = QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex());
            }
            siblings.append(entry);
        }
        return Response::json(200, QJsonDocument(QJsonObject{{u"siblings"_qs, siblings}}).toJson(QJsonDocument::Compact));
    }

    // "/<owner>/<name>/resolve/<rev>/<path>" or its redirect target "/cdn/<owner>/<name>/<path>".
    const bool viaCdn = path.startsWith(QStringLiteral("/cdn/"));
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
    if (failingFiles.contains(filePath))
        return {failingFiles.value(filePath), {}, "text/plain", {}};
    const File &file = (*repo)[filePath];
    if (file.largeFile && !viaCdn)
        return {302, {}, "text/plain", {{"Location", "/cdn/" + repoId.toUtf8() + '/' + filePath.toUtf8()}}};
    return {200, file.served.isNull() ? file.content : file.served, "application/octet-stream", {}};
}
