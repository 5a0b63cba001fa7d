#include "AppError.h"
#include "FakeModelHub.h"
#include "ModelHubClient.h"
#include "TaskOutcome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace modelhub;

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
        m_client = std::make_unique<ModelHubClient>(&m_network, m_hub->endpoint());
    }

    void listsFilesWithSizesAndChecksums()
    {
        auto files = QCoro::waitFor(m_client->listFiles(repo, QStringLiteral("main")));
        QCOMPARE(files.size(), 3);
        QCOMPARE(files[1].path, QStringLiteral("model.safetensors"));
        QCOMPARE(files[1].size, 300'000);
        QCOMPARE(files[1].sha256.size(), 64);
        QVERIFY(files[1].gitBlobSha1.isEmpty());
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
        QCOMPARE(fractions.first(), 0.0);
        QCOMPARE(fractions.last(), 1.0);
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        // Only the finished folder is left beside the destination.
        QCOMPARE(QDir(m_destination + "/..").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("tiny-model")});
    }

    void filterChoosesFiles()
    {
        DownloadRequest request{repo, QStringLiteral("main"), [](const HubFile &f) { return !f.path.contains(u'/'); },
                                m_destination, {}, {}};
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

    void brokenDownloadsLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("corrupt large file") << "model.safetensors" << QByteArray(300'000, 'x') << 0 << "checksum mismatch";
        QTest::newRow("corrupt small file") << "config.json" << QByteArray(R"({"model_type":"llama"})") << 0 << "checksum mismatch";
        QTest::newRow("truncated") << "model.safetensors" << QByteArray(1000, 'w') << 0 << "incomplete";
        QTest::newRow("server error") << "nested/notes.txt" << QByteArray() << 500 << "HTTP 500";
        QTest::newRow("missing file") << "config.json" << QByteArray() << 404 << "has no file config.json";
    }

    void brokenDownloadsLeaveNothingBehind()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, served);
        QFETCH(int, status);
        QFETCH(QString, message);
        if (status)
            m_hub->failingFiles[file] = status;
        else
            m_hub->file(repo, file).served = served;

        auto error = downloadError(*m_client, {repo, QStringLiteral("main"), {}, m_destination, {}, {}});
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(!QFile::exists(m_destination));
        QVERIFY(QDir(m_dir->path() + "/models/org").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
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
    QNetworkAccessManager m_network;
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ModelHubClient> m_client;
    QString m_destination;
};

QTEST_GUILESS_MAIN(ModelHubTest)
#include "tst_modelhub.moc"
