#include "FakeModelHub.h"
#include "Generator.h"
#include "MLXTaskExtractor.h"
#include "Model.h"
#include "TinyModel.h"
#include "TaskOutcome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString repo = QString::fromLatin1(MLXTaskExtractor::modelId);
constexpr std::uint64_t kSeed = 1234;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records every status the extractor publishes.
struct StatusLog {
    explicit StatusLog(MLXTaskExtractor &extractor)
    {
        QObject::connect(&extractor, &MLXTaskExtractor::statusChanged, &extractor,
                         [this, &extractor] { texts << extractor.status(); });
    }
    QStringList texts;
};

} // namespace

class MLXTaskExtractorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The tiny model as the hub serves it: untied, never ending by itself, room for 1,000 tokens.
        QVERIFY(m_modelSource.isValid());
        lmtest::TinyModelSpec spec;
        spec.format = lmtest::WeightFormat::q4;
        spec.tieEmbeddings = false;
        spec.neverEndText = true;
        spec.maxPositions = 2048;
        lmtest::writeTinyModel(m_modelSource.path().toStdString(), spec);
        // As current saves keep it: the chat template in a file of its own as well.
        QFile chatTemplate(m_modelSource.filePath(QStringLiteral("chat_template.jinja")));
        QVERIFY(chatTemplate.open(QIODevice::WriteOnly));
        chatTemplate.write(QJsonDocument::fromJson(QByteArray::fromStdString(lmtest::tinyTokenizerConfigJson()))
                               .object()
                               .value(QStringLiteral("chat_template"))
                               .toString()
                               .toUtf8());
        chatTemplate.close();
        for (const auto &name : QDir(m_modelSource.path()).entryList(QDir::Files))
            m_hub.addFile(repo, name, readFile(m_modelSource.filePath(name)));
        m_hub.addFile(repo, QStringLiteral("README.md"), "not needed");
        qputenv("HF_ENDPOINT", m_hub.endpoint().toString().toUtf8());
    }

    void init()
    {
        m_documents = std::make_unique<QTemporaryDir>();
        m_hub.clearRequests();
    }

    void presenceNeedsConfigAndWeights_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("present");
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("config only") << QStringList{"config.json"} << false;
        QTest::newRow("weights only") << QStringList{"model.safetensors"} << false;
        QTest::newRow("both") << QStringList{"config.json", "model-00001-of-00002.safetensors"} << true;
    }

    void presenceNeedsConfigAndWeights()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, present);
        const QString folder = MLXTaskExtractor::modelFolder(m_documents->path());
        QCOMPARE(folder, m_documents->path() + "/huggingface/models/mlx-community/Qwen2.5-1.5B-Instruct-4bit");
        QDir().mkpath(folder);
        for (const auto &name : files) {
            QFile file(folder + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(MLXTaskExtractor::isModelPresent(m_documents->path()), present);
    }

    void firstStartDownloadsThenSecondStartLoadsOffline()
    {
        {
            QNetworkAccessManager network;
            MLXTaskExtractor extractor(m_documents->path(), &network);
            StatusLog log(extractor);
            auto failure = failureOf(extractor.prepare());
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            QVERIFY(extractor.isReady());
            QCOMPARE(extractor.status(), QString());

            QCOMPARE(log.texts.first(), QStringLiteral("Downloading AI model (one-time)…"));
            QCOMPARE(log.texts.at(1), QStringLiteral("Downloading AI model… 0%"));
            QCOMPARE(log.texts.last(), QString());
            static const QRegularExpression percent(QStringLiteral("^Downloading AI model… [0-9]{1,2}%$"));
            for (const auto &text : log.texts.mid(1, log.texts.size() - 2))
                QVERIFY2(percent.match(text).hasMatch(), qPrintable(text));
            QVERIFY(MLXTaskExtractor::isModelPresent(m_documents->path()));
            QVERIFY(QFile::exists(MLXTaskExtractor::modelFolder(m_documents->path()) + "/chat_template.jinja"));
            QVERIFY(!QFile::exists(MLXTaskExtractor::modelFolder(m_documents->path()) + "/README.md"));
        }

        m_hub.clearRequests();
        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network);
        StatusLog log(extractor);
        auto failure = failureOf(extractor.prepare());
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(log.texts, (QStringList{QStringLiteral("Loading AI model…"), QString()}));
        QVERIFY(m_hub.requestPaths().isEmpty());
    }

    // A model on disk whose weights were damaged after the download fails to load: the damaged
    // file, and only it, is fetched again once before the failure would be told.
    void aDamagedModelIsRepairedOnce_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("hubServesItWhole");
        QTest::newRow("weights cut by 4 KiB") << "cut" << true;
        QTest::newRow("weights corrupted") << "corrupt" << true;
        QTest::newRow("the hub's copy is corrupt too") << "corrupt" << false;
    }
    void aDamagedModelIsRepairedOnce()
    {
        QFETCH(QString, damage);
        QFETCH(bool, hubServesItWhole);
        {
            QNetworkAccessManager network;
            MLXTaskExtractor extractor(m_documents->path(), &network);
            QCOMPARE(failureOf(extractor.prepare()), std::nullopt);
        }
        QFile weights(MLXTaskExtractor::modelFolder(m_documents->path()) + "/model.safetensors");
        const QByteArray original = readFile(weights.fileName());
        QVERIFY(weights.open(QIODevice::ReadWrite));
        if (damage == "cut")
            QVERIFY(weights.resize(original.size() - 4096));
        else
            QCOMPARE(weights.write(QByteArray(8, '\xff')), 8); // the header's length
        weights.close();
        QVERIFY(MLXTaskExtractor::isModelPresent(m_documents->path()));
        auto &served = m_hub.file(repo, QStringLiteral("model.safetensors"));
        if (!hubServesItWhole)
            served.served = QByteArray(original).replace(0, 8, QByteArray(8, '\xff'));

        m_hub.clearRequests();
        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network);
        StatusLog log(extractor);
        if (!hubServesItWhole)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("model repair"));
        const std::optional<QString> failure = failureOf(extractor.prepare());
        served.served.clear();
        const QStringList fetched = m_hub.requestPaths().filter(QStringLiteral("/resolve/"));
        QVERIFY(!fetched.isEmpty());
        for (const QString &path : fetched)
            QVERIFY2(path.endsWith(QStringLiteral("/model.safetensors")), qPrintable(path));
        QVERIFY(log.texts.contains(QStringLiteral("Repairing AI model…")));
        if (hubServesItWhole) {
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            QVERIFY(extractor.isReady());
            QCOMPARE(readFile(weights.fileName()), original);
        } else {
            QVERIFY(failure);
            QVERIFY2(failure->startsWith(QStringLiteral("The AI model could not be loaded")), qPrintable(*failure));
            QVERIFY(!extractor.isReady());
        }
    }

    void aFolderWithoutWeightsIsDownloadedAgain()
    {
        const QString folder = MLXTaskExtractor::modelFolder(m_documents->path());
        QDir().mkpath(folder);
        QFile config(folder + "/config.json");
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("{}");
        config.close();

        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network);
        auto failure = failureOf(extractor.prepare());
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QVERIFY(!m_hub.requestPaths().isEmpty());
        QVERIFY(extractor.isReady());
    }

    void overlappingPreparesShareOneDownload()
    {
        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network);
        auto first = detail::catching(extractor.prepare());
        auto second = failureOf(extractor.prepare());
        auto firstFailure = QCoro::waitFor(first);
        QVERIFY(!firstFailure && !second);
        QCOMPARE(m_hub.requestPaths().filter(QStringLiteral("/api/models/")).size(), 1);
        QVERIFY(extractor.isReady());
    }

    void aFailedLoadReportsItsErrorAndTheNextRequestTriesAgain()
    {
        m_hub.failingFiles[QStringLiteral("model.safetensors")] = 500;
        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network);
        StatusLog log(extractor);
        auto failed = outcomeOf(extractor.complete(QStringLiteral("s"), QStringLiteral("u")));
        QVERIFY(!failed.value);
        QVERIFY2(failed.error.contains(QStringLiteral("HTTP 500")), qPrintable(failed.error));
        QCOMPARE(extractor.status(), QString());
        QCOMPARE(log.texts.last(), QString());
        QCOMPARE(extractor.failure(), failed.error);
        QVERIFY(!extractor.isReady());
        QVERIFY(!MLXTaskExtractor::isModelPresent(m_documents->path()));

        m_hub.failingFiles.clear();
        auto retried = outcomeOf(extractor.complete(QStringLiteral("s"), QStringLiteral("u")));
        QVERIFY2(retried.value, qPrintable(retried.error));
        QVERIFY(extractor.isReady());
        QCOMPARE(extractor.failure(), QString());
    }

    void aModelTheRuntimeCannotServeIsALoadError()
    {
        auto &config = m_hub.file(repo, QStringLiteral("config.json"));
        const QByteArray original = config.content;
        config.content = QByteArray(original).replace("\"qwen2\"", "\"llama\"");
        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network);
        auto failure = failureOf(extractor.prepare());
        config.content = original;
        QVERIFY(failure);
        QVERIFY2(failure->contains(QStringLiteral("llama")), qPrintable(*failure));
        QVERIFY(!extractor.isReady());
    }

    // complete and chat generate with their parameters until their token limits: the
    // text is what the runtime gives for the same prompt, seed and parameters.
    void completeAndChatStopAtTheirTokenLimits()
    {
        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network, [] { return kSeed; });
        auto completed = outcomeOf(extractor.complete(QStringLiteral("Be brief."), QStringLiteral("hello world")));
        QVERIFY2(completed.value, qPrintable(completed.error));

        StatusLog log(extractor);
        const QList<QMap<QString, QString>> conversation = {
            {{"role", "user"}, {"content", "hi"}}, {{"role", "assistant"}, {"content", "hello"}}, {{"role", "user"}, {"content", "and?"}}};
        auto chatted = outcomeOf(extractor.chat(conversation));
        QVERIFY2(chatted.value, qPrintable(chatted.error));
        QVERIFY(log.texts.isEmpty()); // loaded once, not again

        auto model = lm::Model::load(MLXTaskExtractor::modelFolder(m_documents->path()).toStdString());
        auto expected = [&](const std::vector<lm::ChatMessage> &messages, float temperature, std::size_t limit) {
            lm::GenerationParameters parameters;
            parameters.sampling = {temperature, 1.0f, 1.15f, 64};
            parameters.prefillStepSize = 512;
            auto result = lm::generate(*model, model->encodeChat(messages), parameters,
                                       [limit](const auto &tokens) { return tokens.size() >= limit; }, lm::seededUniformSource(kSeed));
            return QString::fromStdString(result.text);
        };
        const std::vector<lm::ChatMessage> completion = {{"system", "Be brief."}, {"user", "hello world"}};
        QCOMPARE(*completed.value, expected(completion, 0.3f, 1000));
        QVERIFY(*completed.value != expected(completion, 0.3f, 999));
        const std::vector<lm::ChatMessage> chat = {{"user", "hi"}, {"assistant", "hello"}, {"user", "and?"}};
        QCOMPARE(*chatted.value, expected(chat, 0.4f, 700));
        QVERIFY(*chatted.value != expected(chat, 0.4f, 699));
    }

    // What a conversation takes of the context, counted as the prompt is written; the
    // rest of the context less a full reply (700 tokens) is what the messages may take.
    void countsChatTokensAsThePromptIsWritten()
    {
        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network);
        const QList<QMap<QString, QString>> conversation = {{{"role", "system"}, {"content", "Be brief."}},
                                                            {{"role", "user"}, {"content", "Größe 12 × 7 — 東京?"}}};
        auto counted = outcomeOf(extractor.countChatTokens(conversation));
        QVERIFY2(counted.value, qPrintable(counted.error));
        QCOMPARE(counted.value->messages.size(), 2);

        auto model = lm::Model::load(MLXTaskExtractor::modelFolder(m_documents->path()).toStdString());
        const auto prompt = model->encodeChat({{"system", "Be brief."}, {"user", "Größe 12 × 7 — 東京?"}});
        const auto system = model->encodeChat({{"system", "Be brief."}});
        const qsizetype generationPrompt = qsizetype(system.size()) - counted.value->messages[0]; // "<|im_start|>assistant\n"
        QCOMPARE(counted.value->messages[0] + counted.value->messages[1] + generationPrompt, qsizetype(prompt.size()));
        QCOMPARE(counted.value->limit, 2048 - 700 - generationPrompt);

        auto unknown = outcomeOf(extractor.countChatTokens({{{"role", "tool"}, {"content", "x"}}}));
        QVERIFY(!unknown.value);
        QVERIFY2(unknown.error.contains(QStringLiteral("tool")), qPrintable(unknown.error));
    }

    void anUnknownRoleIsAGenerationError()
    {
        QNetworkAccessManager network;
        MLXTaskExtractor extractor(m_documents->path(), &network);
        auto result = outcomeOf(extractor.chat({{{"role", "tool"}, {"content", "x"}}}));
        QVERIFY(!result.value);
        QVERIFY2(result.error.contains(QStringLiteral("tool")), qPrintable(result.error));
        QVERIFY(extractor.isReady());
    }

private:
    QTemporaryDir m_modelSource;
    FakeModelHub m_hub;
    std::unique_ptr<QTemporaryDir> m_documents;
};

QTEST_GUILESS_MAIN(MLXTaskExtractorTest)
#include "tst_mlx_task_extractor.moc"
