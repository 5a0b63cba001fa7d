#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QUrl>

// A model hub on 127.0.0.1 that answers the two requests of the downloader: the
// repository's file list ("/api/models/<repo>/revision/<rev>?blobs=true", with sizes,
// git blob ids and large-file sha256 sums) and the file download
// ("/<repo>/resolve/<rev>/<path>", redirected to "/cdn/…" for large files, as the
// real hub does). Unknown repositories and files answer 404.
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
    void clearRequests() { m_server.requests.clear(); }

    // Files whose download answers this status instead of the content.
    QMap<QString, int> failingFiles;

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request &request);

    FakeHttpServer m_server;
    QMap<QString, QMap<QString, File>> m_repos;
};
