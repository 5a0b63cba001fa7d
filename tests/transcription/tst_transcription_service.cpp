#include "AppError.h"
#include "TaskOutcome.h"
#include "TranscriptionService.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <semaphore>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An engine that answers each file from a script.
class ScriptedEngine final : public SpeechEngine {
public:
    QHash<QString, QList<QList<RecognizedSegment>>> answers;
    QString failingFile;
    QList<std::pair<QString, TrackDecoding>> calls;
    // When set, Cancel comes while the engine finishes this file: it answers all the same.
    QString cancelDuring;
    std::stop_source cancel;
    // When set, each track ends only once the service has published its progress (or after 10 s).
    std::counting_semaphore<> *progressSeen = nullptr;

    QList<QList<RecognizedSegment>> transcribe(const QString &file, const TrackDecoding &decoding, std::stop_token) override
    {
        if (progressSeen)
            progressSeen->try_acquire_for(std::chrono::seconds(10));
        calls.append({file, decoding});
        if (file == cancelDuring)
            cancel.request_stop();
        if (file == failingFile)
            throw AppError(QStringLiteral("decoder failed"));
        return answers.value(file);
    }
    double completedFraction() const override { return 0.5; }
};

class ScriptedLoader final : public SpeechEngineLoader {
public:
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    QList<SpeechEngineConfig> configs;
    bool failing = false;
    int delayMs = 0;

    QCoro::Task<std::shared_ptr<SpeechEngine>> load(SpeechEngineConfig config, DownloadProgress) override
    {
        configs.append(config);
        // QCoro's own sleep: awaiting QTimer::timeout through qCoro() binds a reference to
        // the signal's null private tag, which the undefined-behaviour sanitizer rejects.
        if (delayMs > 0) {
            const std::chrono::milliseconds delay(delayMs);
            co_await QCoro::sleepFor(delay);
        }
        if (failing)
            throw AppError(QStringLiteral("download failed"));
        co_return std::shared_ptr<SpeechEngine>(engine); // a copy: the loader keeps its engine
    }
};

RecognizedSegment rec(double start, QString text, float logProb = -0.2f, float noSpeech = 0.1f)
{
    return {start, std::move(text), logProb, noSpeech};
}

// Whether the transcription ended as cancelled.
QCoro::Task<bool> endsCancelled(QCoro::Task<Transcript> transcription)
{
    try {
        co_await std::move(transcription);
    } catch (const TranscriptionCancelled &) {
        co_return true;
    }
    co_return false;
}

void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
}

} // namespace

class TestTranscriptionService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedLoader m_loader;

    QString base() const { return m_dir->filePath("hub"); }
    QString transcripts() const { return m_dir->filePath("Transcripts"); }
    std::unique_ptr<TranscriptionService> makeService(QStringList languages = {"en-US"})
    {
        return std::make_unique<TranscriptionService>(m_loader, base(), transcripts(), languages);
    }
    RecordingResult recording(bool withMic)
    {
        RecordingResult result;
        result.systemURL = m_dir->filePath("system_1.wav");
        result.systemPeak = 0.5f;
        result.systemOffset = 0.0;
        writeFile(result.systemURL, 100);
        if (withMic) {
            result.micURL = m_dir->filePath("mic_1.wav");
            result.micPeak = 0.5f;
            result.micOffset = 1.5;
            writeFile(*result.micURL, 100);
        }
        return result;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_loader = ScriptedLoader();
    }

    void completeness_data()
    {
        QTest::addColumn<bool>("config");
        QTest::addColumn<qint64>("smallest");
        QTest::addColumn<bool>("withDecoder");
        QTest::addColumn<bool>("complete");
        QTest::newRow("complete") << true << qint64(200001) << true << true;
        QTest::newRow("one weight file of exactly 200,000 bytes") << true << qint64(200000) << true << false;
        QTest::newRow("no config.json") << false << qint64(200001) << true << false;
        QTest::newRow("missing bundle") << true << qint64(200001) << false << false;
    }

    void completeness()
    {
        QFETCH(bool, config);
        QFETCH(qint64, smallest);
        QFETCH(bool, withDecoder);
        QFETCH(bool, complete);
        const QString folder = TranscriptionService::localModelFolder(base(), "small");
        QVERIFY(folder.startsWith(base() + "/models/"));
        QVERIFY(folder.endsWith("small"));
        QDir().mkpath(folder);
        if (config)
            writeFile(folder + "/config.json", 10);
        writeFile(folder + "/AudioEncoder.mlmodelc/weights/weight.bin", 200001);
        writeFile(folder + "/MelSpectrogram.mlmodelc/weights/weight.bin", smallest);
        if (withDecoder)
            writeFile(folder + "/TextDecoder.mlmodelc/weights/weight.bin", 200001);
        QCOMPARE(TranscriptionService::isModelComplete(folder), complete);

        auto service = makeService();
        QCoro::waitFor(service->prepare("small"));
        QCOMPARE(m_loader.configs.size(), 1);
        QCOMPARE(m_loader.configs[0].download, !complete);
        QCOMPARE(m_loader.configs[0].modelFolder, complete ? std::optional(folder) : std::nullopt);
        QCOMPARE(m_loader.configs[0].downloadBase, base());
    }

    void prepareStates()
    {
        auto service = makeService();
        m_loader.failing = true;
        QVERIFY(failureOf(service->prepare("small")));
        // A failure shows as one, with its reason, not as a download that goes on.
        QCOMPARE(service->status(), QStringLiteral("Couldn't set up transcription: download failed"));
        QVERIFY(service->loadFailed());
        QVERIFY(!service->isModelReady());

        m_loader.failing = false;
        QCoro::waitFor(service->prepare("small"));
        QVERIFY(service->isModelReady());
        QVERIFY(!service->loadFailed());
        QCOMPARE(service->status(), QString());

        // The loaded variant again: at once, no loading.
        QCoro::waitFor(service->prepare("small"));
        QCOMPARE(m_loader.configs.size(), 2);

        // Another variant fails, then the loaded one is ready again without loading.
        m_loader.failing = true;
        QVERIFY(failureOf(service->prepare("large-v3")));
        QVERIFY(!service->isModelReady());
        QVERIFY(service->loadFailed());
        QCoro::waitFor(service->prepare("small"));
        QVERIFY(service->isModelReady());
        QVERIFY(!service->loadFailed());
        QCOMPARE(service->status(), QString());
        QCOMPARE(m_loader.configs.size(), 3);

        // A variant the user has moved away from fails without a word.
        m_loader.delayMs = 20;
        auto abandoned = service->prepare("large-v3");
        QCoro::waitFor(service->prepare("small"));
        QVERIFY(failureOf(std::move(abandoned)));
        QVERIFY(service->isModelReady());
        QVERIFY(!service->loadFailed());
    }

    void overlappingPreparesShareOneLoad()
    {
        auto service = makeService();
        m_loader.delayMs = 50;
        auto first = service->prepare("small");
        auto second = service->prepare("small");
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(m_loader.configs.size(), 1);
        QVERIFY(service->isModelReady());
    }

    void transcribesFiltersAndMerges()
    {
        auto service = makeService({"pt-BR"});
        const RecordingResult result = recording(true);
        m_loader.engine->answers[result.systemURL] = {
            {rec(0, "<|0.00|> Hello everyone<|1.00|>"), rec(2, "[Music]"), rec(3, "Thanks for watching!"),
             rec(4, "Let's ship the build today."), rec(6, "low confidence", -1.6f), rec(7, "silence", -0.1f, 0.7f)},
            {rec(30, "Second chunk ♪")},
        };
        m_loader.engine->answers[*result.micURL] = {
            {rec(0.5, "let's ship the build today"), rec(-1.5, "Same start as the call")}, // echo at 4 s; start 0
        };

        std::counting_semaphore<> progressSeen(0);
        m_loader.engine->progressSeen = &progressSeen;
        QList<double> published;
        connect(service.get(), &TranscriptionService::progressChanged, this, [&] {
            published.append(service->progress());
            if (service->progress() > 0)
                progressSeen.release();
        });
        const Transcript transcript = QCoro::waitFor(service->transcribe(result, "small", "auto", std::nullopt));
        m_loader.engine->progressSeen = nullptr;
        // Half of each of the two tracks, as the engine reports it, then back to nothing.
        QCOMPARE(published, (QList<double>{0.25, 0.75, 0.0}));
        QCOMPARE(transcript.plainText(),
                 QStringLiteral("[00:00] Call: Hello everyone\n[00:00] You: Same start as the call\n"
                                "[00:04] Call: Let's ship the build today.\n[00:30] Call: Second chunk"));
        QCOMPARE(m_loader.engine->calls.size(), 2);
        QCOMPARE(m_loader.engine->calls[0].second, (TrackDecoding{std::nullopt, true}));
        QCOMPARE(m_loader.engine->calls[1].second, (TrackDecoding{QString("pt"), std::nullopt}));
        QVERIFY(!QFile::exists(result.systemURL));
        QVERIFY(!QFile::exists(*result.micURL));
        QCOMPARE(QDir(transcripts()).entryList({"meeting_*.txt"}).size(), 1);
        QCOMPARE(service->progress(), 0.0);
        QCOMPARE(service->status(), QString());
    }

    // A transcripts folder that cannot be made: the transcript is still returned, its tracks
    // are done with, and the reason is told.
    void unwritableTranscriptIsToldAndKept()
    {
        auto service = makeService();
        const RecordingResult result = recording(false);
        m_loader.engine->answers[result.systemURL] = {{rec(0, "Kept in the record.")}};
        QFile blocker(m_dir->filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy told(service.get(), &TranscriptionService::saveFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Transcript could not be saved to "));
        const Transcript transcript =
            QCoro::waitFor(service->transcribe(result, "small", "auto", m_dir->filePath("file/Transcripts")));
        QCOMPARE(transcript.plainText(), QStringLiteral("[00:00] Call: Kept in the record."));
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().first().toString().startsWith(QStringLiteral("Couldn't save the transcript file ")));
        QVERIFY(!QFile::exists(result.systemURL));
    }

    void silentTracks()
    {
        auto service = makeService({"tr-TR"});
        RecordingResult result = recording(true);
        result.systemPeak = 0.009f;
        m_loader.engine->answers[*result.micURL] = {{rec(1, "Only me here")}};
        QTest::ignoreMessage(QtInfoMsg, "Skipping silent Call track (peak 0.009)");
        const Transcript transcript = QCoro::waitFor(service->transcribe(result, "small", "auto", m_dir->filePath("out")));
        QCOMPARE(transcript.segments.size(), 1);
        QCOMPARE(m_loader.engine->calls.size(), 1);
        QCOMPARE(m_loader.engine->calls[0].second, (TrackDecoding{std::nullopt, true})); // tr is not offered
        QCOMPARE(QDir(m_dir->filePath("out")).entryList({"meeting_*.txt"}).size(), 1);

        RecordingResult quiet = recording(true);
        quiet.systemPeak = quiet.micPeak = 0.001f;
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Skipping silent Call track"));
        QVERIFY(QCoro::waitFor(service->transcribe(quiet, "small", "de", std::nullopt)).segments.isEmpty());
        QVERIFY(!QFile::exists(quiet.systemURL));
        QVERIFY(!QFile::exists(*quiet.micURL));
        QVERIFY(!QDir(transcripts()).exists());
    }

    void engineFailureKeepsTheTracks()
    {
        auto service = makeService();
        const RecordingResult result = recording(true);
        m_loader.engine->failingFile = *result.micURL;
        QVERIFY(failureOf(service->transcribe(result, "small", "en", std::nullopt)));
        QVERIFY(QFile::exists(result.systemURL));
        QVERIFY(QFile::exists(*result.micURL));
        QVERIFY(!QDir(transcripts()).exists());
        QCOMPARE(service->status(), QString());
        QCOMPARE(service->progress(), 0.0);
    }

    void cancelKeepsTheTracks_data()
    {
        QTest::addColumn<bool>("duringCall");
        QTest::newRow("during the call track") << true;
        QTest::newRow("during the microphone track") << false;
    }
    void cancelKeepsTheTracks()
    {
        QFETCH(bool, duringCall);
        auto service = makeService();
        const RecordingResult result = recording(true);
        m_loader.engine->answers[result.systemURL] = {{rec(0, "Hello everyone")}};
        m_loader.engine->answers[*result.micURL] = {{rec(1, "Hi there")}};
        m_loader.engine->cancelDuring = duringCall ? result.systemURL : *result.micURL;
        QVERIFY(QCoro::waitFor(
            endsCancelled(service->transcribe(result, "small", "en", std::nullopt, m_loader.engine->cancel.get_token()))));
        QCOMPARE(m_loader.engine->calls.size(), duringCall ? 1 : 2);
        QVERIFY(QFile::exists(result.systemURL));
        QVERIFY(QFile::exists(*result.micURL));
        QVERIFY(!QDir(transcripts()).exists());
        QCOMPARE(service->status(), QString());
        QCOMPARE(service->progress(), 0.0);
    }

    void unloadableModelDeletesNothing()
    {
        auto service = makeService();
        m_loader.failing = true;
        const RecordingResult result = recording(false);
        QVERIFY(failureOf(service->transcribe(result, "small", "en", std::nullopt)));
        QVERIFY(QFile::exists(result.systemURL));
    }
};

QTEST_GUILESS_MAIN(TestTranscriptionService)
#include "tst_transcription_service.moc"
