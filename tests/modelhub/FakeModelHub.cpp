/*
 * Runs a small HTTP/1.1 model hub on a loopback port for tests, with files held per repository id
 * and then per path. Each accepted socket collects its bytes until the header ends, is answered
 * once, and `answer` routes the GET target. The file-list route returns a compact JSON "siblings"
 * array giving each file's size and either an LFS sha256 or a git blob SHA-1. Download routes send
 * the content, or `served` when set, and send large files first through one redirect to "/cdn/".
 * `failingFiles` swaps a download for a bare status, and every response closes its connection.
 */
#include "FakeModelHub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

void respond(QTcpSocket *socket, int status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    // The reason phrase is always "X", so a client can only go by the code. Each response closes
    // its connection, so each request needs a new one. Every header in `extraHeaders` must end in
    // CRLF, because the blank line that ends the header block follows it directly.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

} // namespace

FakeModelHub::FakeModelHub(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system choose a free port, and `endpoint` reads it back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (auto *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // Bytes can arrive over several readyRead signals, so they build up in a socket
                // property. The "answered" flag stops later bytes, such as a request body, from
                // setting off a second response.
                auto buffer = socket->property("buffer").toByteArray() + socket->readAll();
                socket->setProperty("buffer", buffer);
                if (!buffer.contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                // "GET /a HTTP/1.1" splits into method, target and version; a line with fewer than
                // two parts gets 400.
                auto requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
                if (requestLine.size() < 2)
                    return respond(socket, 400, {});
                answer(socket, requestLine[0], QString::fromLatin1(requestLine[1]));
            });
        }
    });
}

QUrl FakeModelHub::endpoint() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void FakeModelHub::addFile(const QString &repoId, const QString &path, const QByteArray &content)
{
    // Adding a path again replaces its file. A ".safetensors" suffix alone marks a file as large,
    // and `served` starts null, so the plain content is sent.
    m_repos[repoId][path] = File{content, {}, path.endsWith(QStringLiteral(".safetensors"))};
}

void FakeModelHub::answer(QTcpSocket *socket, const QByteArray &method, const QString &target)
{
    // The target is logged before the method check, so rejected requests show up in `requests` as
    // well.
    requests << target;
    if (method != "GET")
        return respond(socket, 405, {});
    QUrl url(target);
    const QString path = QUrl::fromPercentEncoding(url.path().toLatin1());

    static const QString api = QStringLiteral("/api/models/");
    if (path.startsWith(api)) {
        auto parts = path.mid(api.size()).split(u'/');
        // "/api/models/org/tiny-model/revision/main?blobs=true" gives the parts org, tiny-model,
        // revision, main; any other shape, or no blobs=true, gets 400.
        if (parts.size() != 4 || parts[2] != u"revision" || QUrlQuery(url).queryItemValue(QStringLiteral("blobs")) != u"true")
            return respond(socket, 400, {});
        auto repo = m_repos.find(parts[0] + u'/' + parts[1]);
        if (repo == m_repos.end())
            return respond(socket, 404, R"({"error":"Repository not found"})");
        QJsonArray siblings;
        for (auto it = repo->begin(); it != repo->end(); ++it) {
            const auto &content = it->content;
            QJsonObject entry{{u"rfilename"_qs, it.key()}, {u"size"_qs, content.size()}};
            if (it->largeFile) {
                entry[u"lfs"_qs] = QJsonObject{
                    {u"size"_qs, content.size()},
                    {u"sha256"_qs, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())}};
            } else {
                // The git blob id is the SHA-1 of "blob <size>", a NUL and then the content; for
                // "hello" the hashed bytes are "blob 5\0hello".
                auto blob = "blob " + QByteArray::number(content.size()) + '\0' + content;
                entry[u"blobId"_qs] = QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex());
            }
            siblings.append(entry);
        }
        return respond(socket, 200, QJsonDocument(QJsonObject{{u"siblings"_qs, siblings}}).toJson(QJsonDocument::Compact));
    }

    // "/<owner>/<name>/resolve/<rev>/<path>" or its redirect target "/cdn/<owner>/<name>/<path>".
    bool viaCdn = path.startsWith(QStringLiteral("/cdn/"));
    // Take "/org/tiny-model/resolve/main/nested/notes.txt": it splits into six parts, and
    // fileStart 4 joins "nested/notes.txt". For "/cdn/org/tiny-model/model.safetensors", five
    // characters are dropped and fileStart is 2. The revision part is not checked.
    auto parts = path.mid(viaCdn ? 5 : 1).split(u'/');
    int fileStart = viaCdn ? 2 : 4;
    if (parts.size() <= fileStart || (!viaCdn && parts[2] != u"resolve"))
        return respond(socket, 404, {});
    const QString repoId = parts[0] + u'/' + parts[1];
    const QString filePath = parts.mid(fileStart).join(u'/');
    auto repo = m_repos.find(repoId);
    if (repo == m_repos.end() || !repo->contains(filePath))
        return respond(socket, 404, {});
    // The failing status comes before the redirect, so a large failing file fails at the first
    // hop.
    if (failingFiles.contains(filePath))
        return respond(socket, failingFiles.value(filePath), {});
    const File &file = (*repo)[filePath];
    if (file.largeFile && !viaCdn)
        return respond(socket, 302, {}, "Location: /cdn/" + repoId.toUtf8() + '/' + filePath.toUtf8() + "\r\n");
    respond(socket, 200, file.served.isNull() ? file.content : file.served);
}
