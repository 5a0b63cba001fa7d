#include "AppConfig.h"
#include "MLXTaskExtractor.h"
#include "MemoryKeychain.h"
#include "Summarizer.h"
#include "TinyModel.h"
#include "UserDefaults.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Task extraction and summaries on the real on-device runtime with a tiny random model
// already on disk: the plumbing from the summarizer through the extractor to generation.
class TestSummarizerOnDevice : public QObject {
    Q_OBJECT
private slots:
    void extractsAndSummarizesWithTheTinyModel()
    {
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir documents;
        lmtest::TinyModelSpec spec;
        spec.format = lmtest::WeightFormat::q4;
        spec.maxPositions = 4096; // room for the prompt and a full answer
        lmtest::writeTinyModel(MLXTaskExtractor::modelFolder(documents.path()).toStdString(), spec);
        QVERIFY(MLXTaskExtractor::isModelPresent(documents.path()));

        auto defaults = UserDefaults::openFile(documents.filePath("defaults.json"));
        MemoryKeychain keychain;
        AppConfig config(*defaults, keychain, documents.path());
        QNetworkAccessManager network;
        auto local = std::make_unique<MLXTaskExtractor>(documents.path(), &network, [] { return std::uint64_t(1); });
        MLXTaskExtractor *extractor = local.get();
        Summarizer summarizer(config, network, std::move(local));

        const Transcript transcript = Transcript::fromPlainText(
            QStringLiteral("[00:02] You: We should fix the login page before Friday.\n[00:09] Call: Agreed."));
        const QList<ExtractedTask> tasks = QCoro::waitFor(summarizer.extractTasks(transcript));
        QVERIFY(extractor->isReady()); // the model was loaded and asked
        // A random model answers no JSON: its answer is set aside for the keyword heuristic.
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks[0].title, QStringLiteral("We should fix the login page before Friday."));
        QCOMPARE(tasks[0].sourceSpeaker, std::optional<QString>(QStringLiteral("You")));

        // The summary is the model's own (cleaned) text: generation ran to its end.
        const QString summary = QCoro::waitFor(summarizer.summarize(transcript));
        QVERIFY(!summary.isEmpty());
        QCOMPARE(summary, Summarizer::dedupeLines(summary.trimmed()));
    }
};

QTEST_GUILESS_MAIN(TestSummarizerOnDevice)
#include "tst_summarizer_on_device.moc"
