#pragma once

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

// A model hub on 127.0.0.1 that speaks the two requests the downloader makes: the
// repository's file list ("/api/models/<repo>/revision/<rev>?blobs=true") and the
// file download ("/<repo>/resolve/<rev>/<path>", redirected once to "/cdn/…" for
// large files, as the real hub does). Unknown repositories and files answer 404.
class FakeModelHub : public QObject {
    Q_OBJECT
public:
    struct File {
        QByteArray content;
        QByteArray served;      // what the download sends when it differs from `content` (a corrupt copy)
        bool largeFile = false; // listed with "lfs" (sha256) instead of a git blob id
    };

    explicit FakeModelHub(QObject *parent = nullptr);

    QUrl endpoint() const;
    void addFile(const QString &repoId, const QString &path, const QByteArray &content);
    File &file(const QString &repoId, const QString &path) { return m_repos[repoId][path]; }
    // Files whose download answers this status instead of the content.
    QMap<QString, int> failingFiles;
    // The paths of every request received, in order.
    QStringList requests;

private:
    void answer(QTcpSocket *socket, const QByteArray &method, const QString &target);

    QTcpServer m_server;
    QMap<QString, QMap<QString, File>> m_repos;
};
