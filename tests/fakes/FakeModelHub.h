#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QUrl>
#include <chrono>

// A model hub on 127.0.0.1 that answers the two requests of the downloader as the real
// hub does: the repository's file list ("/api/models/<repo>/revision/<rev>?blobs=true",
// with the commit, sizes, git blob ids (of the pointer file for large files) and
// large-file sha256 sums) and the file download ("/<repo>/resolve/<rev>/<path>", with
// byte ranges; large files are redirected to "/cdn/…" on another host, "localhost").
// Unknown repositories answer 401, unknown files 404.
class FakeModelHub {
public:
    struct File {
        QByteArray content;
        QByteArray served;      // what the download sends when it differs from `content` (a corrupt copy)
        bool largeFile = false; // listed with "lfs" (sha256) instead of a git blob id
    };

    FakeModelHub();

    QUrl endpoint() const { return m_server.baseUrl(); }
    // ".safetensors" files are large files.
    void addFile(const QString &repoId, const QString &path, const QByteArray &content);
    File &file(const QString &repoId, const QString &path) { return m_repos[repoId][path]; }
    // The decoded paths of the requests received so far, in order.
    QStringList requestPaths() const;
    const QList<FakeHttpServer::Request> &requests() const { return m_server.requests; }
    void clearRequests() { m_server.requests.clear(); }

    // Files whose download answers this status instead of the content.
    QMap<QString, int> failingFiles;
    // Faults of a file's next downloads, one per download, oldest first: a status, a server
    // that falls silent after some bytes, a body (of the status, or the file's content) that
    // goes on without end, or one that trickles a byte at a time without end.
    struct Fault {
        int status = 0;
        qsizetype stallAfter = -1;
        bool endless = false;
        bool unsized = false; // an endless body comes without a Content-Length
        std::chrono::milliseconds trickleEvery{0};
        bool hangs = false; // no answer at all
    };
    QMap<QString, QList<Fault>> faults;
    // A fault of the next file lists (`stallAfter` is not used there).
    QList<Fault> listingFaults;
    // Entries the file list names beyond the repository's files.
    int extraListedFiles = 0;
    // False: the file list gives no sizes, as a mirror that ignores "blobs=true" might.
    bool listsSizes = true;
    // The commit the file list names; a download may name it or any branch.
    QString commit = QStringLiteral("8c1f2e0b3d4a5f60718293a4b5c6d7e8f9012345");

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request &request);

    FakeHttpServer m_server;
    QMap<QString, QMap<QString, File>> m_repos;
};
