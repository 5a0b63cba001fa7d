#pragma once

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <stop_token>

namespace modelhub {

// One file of a repository as the hub lists it. Sizes and checksums are present
// only when the hub reports them.
struct HubFile {
    QString path;              // relative to the repository root, '/'-separated
    qint64 size = -1;          // bytes; -1 when unknown
    QByteArray sha256;         // hex, for files kept in large-file storage
    QByteArray gitBlobSha1;    // hex, the git object id of a small file

    friend bool operator==(const HubFile &, const HubFile &) = default;
};

// A repository's files at one commit.
struct HubListing {
    QString commit;       // the commit id the hub listed; empty when it did not say
    QList<HubFile> files;
};

struct DownloadRequest {
    QString repoId;                                   // "owner/name"
    QString revision = QStringLiteral("main");        // branch, tag or commit
    std::function<QList<HubFile>(const QList<HubFile> &)> select; // which listed files to fetch; empty = all
    QString destination;                              // the folder that holds the files when done
    std::function<void(double)> progress;             // fraction 0..1 of the bytes, on the calling thread
    std::stop_token stop;                             // a stop request aborts the download
};

enum class DownloadOutcome { completed, cancelled };

struct HubTiming {
    // A request that receives fewer than `stallBytes` within `stallTimeout` has stalled: a
    // hub that trickles a byte now and then never finishes, so a mere byte does not count.
    // The defaults ask for about 1 KiB/s.
    std::chrono::milliseconds stallTimeout{60'000};
    std::chrono::milliseconds retryDelay{2'000};    // before the first retry of a file; doubles for each further one
    qint64 stallBytes = 64 * 1024;
};

// Lists and downloads the files of a model repository on the model hub over its
// public HTTP interface. The files go into a staging folder beside the destination
// and are moved into place only when every one of them is complete and checked, so
// a broken download never leaves a folder that looks complete. Every file comes from
// the commit the listing named, so a change to the repository mid-download cannot mix
// files. A failed download keeps its finished files and the part of the file it was
// fetching, and the next download of the same commit resumes from there; within one
// download a file is asked for again a few times after a dropped connection, 429 or 5xx.
// What the hub sends is bounded: a file list past 16 MB or 10,000 files, a file the list
// gives no size for, a file longer than listed, and a request that stalls (see HubTiming)
// end the download with an error.
// Lives on the thread of the network access manager; errors are thrown as AppError.
class ModelHubClient {
public:
    // `endpoint` defaults to defaultEndpoint(); `network` is not owned.
    explicit ModelHubClient(QNetworkAccessManager *network, QUrl endpoint = defaultEndpoint(), HubTiming timing = {});

    // The public hub, or the address in the environment variable HF_ENDPOINT.
    static QUrl defaultEndpoint();
    // Where downloads go by default: the "huggingface" folder of the documents folder.
    static QString defaultDownloadBase(const QString &documentsFolder);
    // The folder of one repository under a download base: "models/<owner>/<name>".
    // Throws AppError for an identifier that is not "owner/name" of safe characters.
    static QString repositoryFolder(const QString &downloadBase, const QString &repoId);

    QCoro::Task<HubListing> listFiles(QString repoId, QString revision);
    QCoro::Task<DownloadOutcome> download(DownloadRequest request);

private:
    // A stop request aborts the listing; it then ends with an empty one.
    QCoro::Task<HubListing> list(QString repoId, QString revision, std::stop_token stop);
    // `progress` gets the bytes of the file on disk so far; `file.size` is known.
    // The file grows in `partial` and is moved to `target` once complete and checked.
    QCoro::Task<void> fetchFile(QString repoId, QString commit, HubFile file, QString target, QString partial,
                                std::function<void(qint64)> progress, std::stop_token stop);
    // The hub address of an already encoded path.
    QUrl hubUrl(const QString &encodedPath) const;
    QNetworkRequest hubRequest(const QUrl &url) const;

    QNetworkAccessManager *m_network;
    QUrl m_endpoint;
    HubTiming m_timing;
};

} // namespace modelhub
