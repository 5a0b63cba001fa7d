#include "AppError.h"
#include "FakeModelHub.h"
#include "ModelHubClient.h"
#include "TaskOutcome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace modelhub;

Q_DECLARE_METATYPE(FakeModelHub::Fault)

namespace {

const QString repo = QStringLiteral("org/tiny-model");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a download to completion and returns the error message, or "" on success.
QString downloadError(ModelHubClient &client, DownloadRequest request)
{
    return outcomeOf(client.download(std::move(request))).error;
}

} // namespace

class ModelHubTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_hub = std::make_unique<FakeModelHub>();
        m_hub->addFile(repo, QStringLiteral("config.json"), R"({"model_type":"qwen2"})");
        m_hub->addFile(repo, QStringLiteral("model.safetensors"), QByteArray(300'000, 'w'));
        m_hub->addFile(repo, QStringLiteral("nested/notes.txt"), "hello");
        m_dir = std::make_unique<QTemporaryDir>();
        m_destination = ModelHubClient::repositoryFolder(m_dir->path(), repo);
        // A loaded machine can hold a healthy local transfer still for a while; only the tests
        // that make the hub stall on purpose wait for a short stall time-out.
        useStallTimeout(std::chrono::seconds(30));
    }

    void listsFilesWithSizesAndChecksums()
    {
        const HubListing listing = QCoro::waitFor(m_client->listFiles(repo, QStringLiteral("main")));
        QCOMPARE(listing.commit, m_hub->commit);
        const QList<HubFile> &files = listing.files;
        QCOMPARE(files.size(), 3);
        QCOMPARE(files[1].path, QStringLiteral("model.safetensors"));
        QCOMPARE(files[1].size, 300'000);
        QCOMPARE(files[1].sha256.size(), 64);
        QVERIFY(files[1].gitBlobSha1.isEmpty()); // the hub's blob id of a large file is its pointer's
        QCOMPARE(files[0].gitBlobSha1.size(), 40);
    }

    void downloadsEveryFileWithProgressAndMovesIntoPlace()
    {
        QList<double> fractions;
        DownloadRequest request{repo, QStringLiteral("main"), {}, m_destination, [&](double f) { fractions << f; }, {}};
        QCOMPARE(downloadError(*m_client, request), QString());

        QCOMPARE(readFile(m_destination + "/config.json"), QByteArray(R"({"model_type":"qwen2"})"));
        QCOMPARE(readFile(m_destination + "/model.safetensors"), QByteArray(300'000, 'w'));
        QCOMPARE(readFile(m_destination + "/nested/notes.txt"), QByteArray("hello"));
        QVERIFY(m_hub->requestPaths().contains(QStringLiteral("/cdn/org/tiny-model/model.safetensors")));
        // Every file comes from the listed commit, whatever the branch does meanwhile.
        for (const QString &path : m_hub->requestPaths())
            QVERIFY2(!path.contains(QStringLiteral("/resolve/")) || path.contains("/resolve/" + m_hub->commit + '/'),
                     qPrintable(path));
        QCOMPARE(fractions.first(), 0.0);
        QCOMPARE(fractions.last(), 1.0);
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        // Only the finished folder is left beside the destination.
        QCOMPARE(QDir(m_destination + "/..").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("tiny-model")});
    }

    void filterChoosesFiles()
    {
        const auto topLevel = [](const QList<HubFile> &listed) {
            QList<HubFile> chosen;
            for (const HubFile &file : listed)
                if (!file.path.contains(u'/'))
                    chosen.append(file);
            return chosen;
        };
        DownloadRequest request{repo, QStringLiteral("main"), topLevel, m_destination, {}, {}};
        QCOMPARE(downloadError(*m_client, request), QString());
        QVERIFY(QFile::exists(m_destination + "/model.safetensors"));
        QVERIFY(!QFile::exists(m_destination + "/nested"));
    }

    void replacesAnIncompleteEarlierFolder()
    {
        QDir().mkpath(m_destination);
        QFile stale(m_destination + "/config.json");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();

        QCOMPARE(downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}}), QString());
        QCOMPARE(readFile(m_destination + "/config.json"), QByteArray(R"({"model_type":"qwen2"})"));
        QVERIFY(QFile::exists(m_destination + "/model.safetensors"));
    }

    // A broken download never leaves a folder that looks complete; a corrupt file is not kept.
    void brokenDownloadsLeaveNothingComplete_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Attempts at the broken file; -1: not counted. A large file's two hops (the hub and its
        // redirect) are not counted: the network stack itself may send either again on a fresh
        // connection. The small corrupt file shows that a corrupt file is not fetched again.
        QTest::addColumn<int>("requests");
        // A fault of each of the file's requests (or, without a file, of the file list), up to four.
        QTest::addColumn<FakeModelHub::Fault>("fault");
        QTest::addColumn<int>("faultCount");
        const FakeModelHub::Fault none;
        QTest::newRow("corrupt large file") << "model.safetensors" << QByteArray(300'000, 'x') << 0 << "checksum mismatch" << -1 << none << 0;
        QTest::newRow("corrupt small file") << "config.json" << QByteArray(R"({"model_type":"llama"})") << 0 << "checksum mismatch" << 1 << none << 0;
        QTest::newRow("truncated, retried") << "model.safetensors" << QByteArray(1000, 'w') << 0 << "incomplete" << -1 << none << 0;
        QTest::newRow("server error, retried") << "nested/notes.txt" << QByteArray() << 500 << "HTTP 500" << 4 << none << 0;
        QTest::newRow("busy, retried") << "nested/notes.txt" << QByteArray() << 429 << "HTTP 429" << 4 << none << 0;
        QTest::newRow("missing file") << "config.json" << QByteArray() << 404 << "has no file config.json" << 1 << none << 0;
        // What the hub sends is bounded in size and in time; the tests' short stall time-out
        // (below) ends the slow ones. Every answer's error body is endless: each retry follows
        // an aborted body, and still reaches the hub.
        QTest::newRow("endless error body, retried") << "nested/notes.txt" << QByteArray() << 0 << "HTTP 503" << 4
            << FakeModelHub::Fault{.status = 503, .endless = true} << 4;
        QTest::newRow("longer than listed") << "config.json" << QByteArray() << 0
            << "The model hub sent more than the 22 bytes it listed for the file config.json in org/tiny-model." << 1
            << FakeModelHub::Fault{.endless = true} << 1;
        // Without a listed size nothing holds a file to a length: it is never asked for.
        QTest::newRow("no listed sizes") << "config.json" << QByteArray() << 0
            << "The model hub listed no size for the file config.json in org/tiny-model, so it is not downloaded." << 0
            << FakeModelHub::Fault{.endless = true} << 1;
        QTest::newRow("trickle, retried") << "model.safetensors" << QByteArray() << 0
            << "The model hub stopped sending data for the file model.safetensors in org/tiny-model." << -1
            << FakeModelHub::Fault{.trickleEvery = std::chrono::milliseconds(20)} << 4;
        QTest::newRow("endless file list") << "" << QByteArray() << 0 << "sent a file list for org/tiny-model larger than 16 MB" << -1
            << FakeModelHub::Fault{.endless = true} << 1;
        // Bounded by the bytes received, not by the read buffer, which stops filling just
        // below the bound and would leave the request to the stall time-out.
        QTest::newRow("endless file list without a length") << "" << QByteArray() << 0
            << "sent a file list for org/tiny-model larger than 16 MB" << -1
            << FakeModelHub::Fault{.endless = true, .unsized = true} << 1;
        QTest::newRow("hung file list") << "" << QByteArray() << 0
            << "The model hub stopped sending data for the file list of org/tiny-model." << -1
            << FakeModelHub::Fault{.hangs = true} << 1;
        QTest::newRow("too many files listed") << "" << QByteArray() << 0 << "lists more than 10000 files for org/tiny-model" << -1
            << none << 0;
    }

    void brokenDownloadsLeaveNothingComplete()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, served);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, requests);
        QFETCH(FakeModelHub::Fault, fault);
        QFETCH(int, faultCount);
        if (status)
            m_hub->failingFiles[file] = status;
        else if (!served.isNull())
            m_hub->file(repo, file).served = served;
        if (file.isEmpty())
            m_hub->listingFaults = QList<FakeModelHub::Fault>(faultCount, fault);
        else
            m_hub->faults[file] = QList<FakeModelHub::Fault>(faultCount, fault);
        if (QByteArray(QTest::currentDataTag()) == "too many files listed")
            m_hub->extraListedFiles = 10'001;
        if (QByteArray(QTest::currentDataTag()) == "no listed sizes")
            m_hub->listsSizes = false;
        if (fault.hangs || fault.trickleEvery.count() > 0)
            useStallTimeout(std::chrono::milliseconds(300));

        auto error = downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}});
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(!QFile::exists(m_destination));
        if (requests >= 0)
            QCOMPARE(m_hub->requestPaths().filter(QRegularExpression("^/.*/resolve/.*" + QRegularExpression::escape(file) + '$')).size(),
                     requests);
        if (message == QLatin1String("checksum mismatch") || message.contains(QLatin1String("more than the"))
            || message.contains(QLatin1String("no size"))) {
            QVERIFY(QDir(stagingFolder()).entryList({file + '*'}, QDir::Files).isEmpty());
            QVERIFY(QDir(m_dir->path() + "/models/org/.tiny-model.incomplete").entryList({file + '*'}, QDir::Files).isEmpty());
        }
    }

    // A stalled connection or a busy hub is met with a request for the rest of the file.
    void resumesAfterStallsAndBusyAnswers()
    {
        useStallTimeout(std::chrono::seconds(1));
        m_hub->faults["model.safetensors"] = {{0, 100'000}, {503, -1}};
        QCOMPARE(downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}}), QString());
        QCOMPARE(readFile(m_destination + "/model.safetensors"), QByteArray(300'000, 'w'));
        QCOMPARE(cdnRanges(), (QByteArrayList{"", "bytes=100000-", "bytes=100000-"}));
    }

    // A download that fails keeps what it finished and the part it was fetching; the next one
    // of the same commit goes on from there, one of another commit starts afresh.
    void nextDownloadResumesTheSameCommitOnly()
    {
        useStallTimeout(std::chrono::seconds(1));
        m_hub->faults["model.safetensors"] = QList<FakeModelHub::Fault>(4, {0, 20'000}); // one more than the retries
        QVERIFY(downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}})
                    .contains("stopped sending data for the file model.safetensors"));
        QVERIFY(!QFile::exists(m_destination));

        m_hub->clearRequests();
        QCOMPARE(downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}}), QString());
        QCOMPARE(readFile(m_destination + "/model.safetensors"), QByteArray(300'000, 'w'));
        QVERIFY(!m_hub->requestPaths().join(' ').contains("config.json")); // finished the first time
        QCOMPARE(cdnRanges(), QByteArrayList{"bytes=80000-"});
        QVERIFY(!QFile::exists(m_destination + "/.hub-commit"));

        QDir(m_destination).removeRecursively();
        m_hub->faults["model.safetensors"] = QList<FakeModelHub::Fault>(4, {0, 20'000});
        QVERIFY(!downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}}).isEmpty());
        m_hub->commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        m_hub->clearRequests();
        QCOMPARE(downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}}), QString());
        QVERIFY(m_hub->requestPaths().join(' ').contains("config.json"));
        QCOMPARE(cdnRanges(), QByteArrayList{""});
    }

    // A link planted where a file of an unfinished download lies (someone else's, in a shared
    // folder) is refused: the download never writes where it points.
    void aLinkAtAFilesPlaceIsNeverWrittenThrough()
    {
        useStallTimeout(std::chrono::seconds(1));
        m_hub->faults["model.safetensors"] = QList<FakeModelHub::Fault>(4, {0, 20'000});
        QVERIFY(!downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}}).isEmpty());
        QString partial;
        for (QDirIterator it(m_dir->path(), {"model.safetensors*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();)
            partial = it.next();
        QVERIFY2(!partial.isEmpty(), "the unfinished download left no part of the file");
        const QString victim = m_dir->filePath("victim");
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own file");
        file.close();
        QVERIFY(QFile::remove(partial));
        QVERIFY(QFile::link(victim, partial));

        QVERIFY(downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}}).contains("symbolic link"));
        QCOMPARE(readFile(victim), QByteArray("the user's own file"));
    }

    // The hub's names are the repository's: none of them is taken for the downloader's own.
    void hubNamesNeverMeetTheDownloadersOwnFiles()
    {
        m_hub->addFile(repo, QStringLiteral(".hub-commit"), "a file of the repository");
        m_hub->addFile(repo, QStringLiteral("config.json.incomplete"), "another");
        QCOMPARE(downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}}), QString());
        QCOMPARE(readFile(m_destination + "/.hub-commit"), QByteArray("a file of the repository"));
        QCOMPARE(readFile(m_destination + "/config.json.incomplete"), QByteArray("another"));
        QCOMPARE(readFile(m_destination + "/config.json"), QByteArray(R"({"model_type":"qwen2"})"));
    }

    // Names and revisions go into the address encoded once.
    void namesAndRevisionsAreEncodedOnce()
    {
        m_hub->addFile(repo, QStringLiteral("with blank+plus.txt"), "x");
        QCOMPARE(downloadError(*m_client, {repo, QStringLiteral("my branch"), {}, m_destination, {}, {}}), QString());
        QCOMPARE(readFile(m_destination + "/with blank+plus.txt"), QByteArray("x"));
        QByteArrayList targets;
        for (const FakeHttpServer::Request &request : m_hub->requests())
            targets << request.target;
        QVERIFY2(targets.first().startsWith("/api/models/org/tiny-model/revision/my%20branch?"), targets.first().constData());
        QVERIFY2(targets.join(' ').contains("/with%20blank%2Bplus.txt"), targets.join(' ').constData());
    }

    void unknownRepositoryIsAnError()
    {
        auto error = downloadError(*m_client, {QStringLiteral("org/absent"), QStringLiteral("main"), {}, m_destination, {}, {}});
        QVERIFY2(error.contains("has no model org/absent"), qPrintable(error));
    }

    void listedPathsMustStayInsideTheDestination()
    {
        m_hub->addFile(repo, QStringLiteral("../escape.txt"), "x");
        auto error = downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}});
        QVERIFY2(error.contains("unsafe file name"), qPrintable(error));
        QVERIFY(!QFile::exists(m_dir->path() + "/models/org/escape.txt"));
    }

    void identifiersMustBeOwnerAndName()
    {
        for (const char *bad : {"../etc", "owner/../x", "owner", "owner/name/extra", "/abs/x"})
            QVERIFY_THROWS_EXCEPTION(AppError, ModelHubClient::repositoryFolder(m_dir->path(), QString::fromLatin1(bad)));
        QCOMPARE(ModelHubClient::repositoryFolder(QStringLiteral("/base"), QStringLiteral("mlx-community/Qwen2.5-1.5B-Instruct-4bit")),
                 QStringLiteral("/base/models/mlx-community/Qwen2.5-1.5B-Instruct-4bit"));
    }

    void stopCancelsWithoutAFolder()
    {
        std::stop_source stop;
        DownloadRequest request{repo, QStringLiteral("main"), {}, m_destination, [&](double f) {
                                    if (f > 0)
                                        stop.request_stop();
                                }, stop.get_token()};
        QCOMPARE(QCoro::waitFor(m_client->download(request)), DownloadOutcome::cancelled);
        QVERIFY(!QFile::exists(m_destination));
        QVERIFY(QDir(m_dir->path() + "/models/org").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void endpointComesFromTheEnvironment()
    {
        qputenv("HF_ENDPOINT", "http://127.0.0.1:9");
        QCOMPARE(ModelHubClient::defaultEndpoint(), QUrl(QStringLiteral("http://127.0.0.1:9")));
        qunsetenv("HF_ENDPOINT");
        QCOMPARE(ModelHubClient::defaultEndpoint().scheme(), QStringLiteral("https"));
    }

private:
    void useStallTimeout(std::chrono::milliseconds timeout)
    {
        m_client = std::make_unique<ModelHubClient>(&m_network, m_hub->endpoint(),
                                                    HubTiming{timeout, std::chrono::milliseconds(1)});
    }

    QString stagingFolder() const { return m_dir->path() + "/models/org/.tiny-model.partial"; }

    // The Range header of each request for the large file at its redirect target.
    QByteArrayList cdnRanges() const
    {
        QByteArrayList ranges;
        for (const FakeHttpServer::Request &request : m_hub->requests())
            if (request.path == QLatin1String("/cdn/org/tiny-model/model.safetensors"))
                ranges << request.header("range");
        return ranges;
    }

    QNetworkAccessManager m_network;
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ModelHubClient> m_client;
    QString m_destination;
};

QTEST_GUILESS_MAIN(ModelHubTest)
#include "tst_modelhub.moc"
