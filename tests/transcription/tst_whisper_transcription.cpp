#include "FakeModelHub.h"
#include "ModelHubClient.h"
#include "RandomCheckpoint.h"
#include "TaskOutcome.h"
#include "TestVocabulary.h"
#include "TrackFiles.h"
#include "TranscriptionService.h"
#include "WhisperSpeechEngine.h"

#include "AudioFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The transcription service on the real engine: a tiny random Whisper checkpoint served
// by a loopback model hub is downloaded, converted and loaded, then transcribes tracks.
class TestWhisperTranscription : public QObject {
    Q_OBJECT

    QTemporaryDir m_source;
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<QTemporaryDir> m_documents;
    QNetworkAccessManager m_network;

    QString base() const { return modelhub::ModelHubClient::defaultDownloadBase(m_documents->path()); }
    QString variantFolder() const { return TranscriptionService::localModelFolder(base(), "small"); }

    struct Service {
        std::unique_ptr<modelhub::ModelHubClient> hub;
        std::unique_ptr<WhisperEngineLoader> loader;
        std::unique_ptr<TranscriptionService> transcription;
    };

    Service makeService(const QUrl &endpoint)
    {
        Service s;
        s.hub = std::make_unique<modelhub::ModelHubClient>(&m_network, endpoint,
                                                           modelhub::HubTiming{std::chrono::seconds(60), std::chrono::milliseconds(1)});
        s.loader = std::make_unique<WhisperEngineLoader>(*s.hub);
        s.transcription = std::make_unique<TranscriptionService>(*s.loader, base(), m_documents->filePath("Transcripts"),
                                                                  QStringList{"en-GB"});
        return s;
    }

    // A track file as the recorder writes it: a tone of `seconds` at 16 kHz.
    QString writeTrack(const QString &name, double seconds)
    {
        const QString path = m_documents->filePath(name);
        AudioFileWriter writer(path);
        const AudioFormat format{16000, 1, SampleType::float32};
        writer.append(sineSignal(format, qint64(seconds * 16000), 220.0, 0.4).block());
        return path;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RandomCheckpoint{tinyConfig(testvocab::kSize)}.write(m_source.path().toStdString(), testvocab::entries());
        m_hub = std::make_unique<FakeModelHub>();
        for (const QString &name : QDir(m_source.path()).entryList(QDir::Files)) {
            QFile file(m_source.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            m_hub->addFile("openai/whisper-small", name, content);
            m_hub->addFile("openai/whisper-large-v3", name, content);
        }
        m_hub->addFile("openai/whisper-small", "pytorch_model.bin", "left on the hub");
        // large-v3 holds a second weight set, fp32 shards with an index of their own.
        m_hub->addFile("openai/whisper-large-v3", "model.safetensors.index.fp32.json",
                       R"({"metadata":{},"weight_map":{}})");
        m_hub->addFile("openai/whisper-large-v3", "model.fp32-00001-of-00002.safetensors", "not the weights to use");
        m_hub->addFile("openai/whisper-large-v3", "model.fp32-00002-of-00002.safetensors", "not the weights to use");
    }

    void init() { m_documents = std::make_unique<QTemporaryDir>(); }

    void downloadsConvertsAndLoadsThenWorksOffline()
    {
        Service first = makeService(m_hub->endpoint());
        QCOMPARE(failureOf(first.transcription->prepare("small")), std::nullopt);
        QVERIFY(first.transcription->isModelReady());
        QVERIFY(TranscriptionService::isModelComplete(variantFolder()));
        QVERIFY(!m_hub->requestPaths().join(' ').contains("pytorch_model.bin"));
        // The checkpoint itself is not kept beside the converted folder.
        QVERIFY(!QDir(modelhub::ModelHubClient::repositoryFolder(base(), "openai/whisper-small")).exists());

        const int requestsBefore = m_hub->requestPaths().size();
        Service offline = makeService(QUrl("http://127.0.0.1:9")); // nothing listens there
        QCOMPARE(failureOf(offline.transcription->prepare("small")), std::nullopt);
        QVERIFY(offline.transcription->isModelReady());
        QCOMPARE(m_hub->requestPaths().size(), requestsBefore);
    }

    void brokenDownloadLeavesNothingComplete()
    {
        m_hub->failingFiles.insert("model.safetensors", 500);
        Service service = makeService(m_hub->endpoint());
        const std::optional<QString> failure = failureOf(service.transcription->prepare("small"));
        QVERIFY(failure);
        QVERIFY(!service.transcription->isModelReady());
        QVERIFY(service.transcription->loadFailed());
        QCOMPARE(service.transcription->status(), "Couldn't set up transcription: " + *failure);
        QVERIFY(!TranscriptionService::isModelComplete(variantFolder()));

        m_hub->failingFiles.clear();
        QCOMPARE(failureOf(service.transcription->prepare("small")), std::nullopt);
        QVERIFY(!service.transcription->loadFailed());
        QCOMPARE(service.transcription->status(), QString());
        QVERIFY(TranscriptionService::isModelComplete(variantFolder()));
    }

    // One weight set is fetched; a download whose conversion failed is kept for the next try.
    void secondWeightSetIsLeftAndDownloadKeptUntilConverted()
    {
        const QString variant = TranscriptionService::localModelFolder(base(), "large-v3");
        const QString blocker = QFileInfo(variant).path(); // a file where the variant's folder must go
        QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_hub->clearRequests();
        Service service = makeService(m_hub->endpoint());
        QVERIFY(failureOf(service.transcription->prepare("large-v3")));
        QVERIFY(!m_hub->requestPaths().join(' ').contains("fp32"));
        QVERIFY(!m_hub->requestPaths().join(' ').contains("index"));
        QVERIFY(QDir(modelhub::ModelHubClient::repositoryFolder(base(), "openai/whisper-large-v3")).exists());

        QVERIFY(QFile::remove(blocker));
        m_hub->clearRequests();
        QCOMPARE(failureOf(service.transcription->prepare("large-v3")), std::nullopt);
        QVERIFY(TranscriptionService::isModelComplete(variant));
        QCOMPARE(m_hub->requestPaths(), QStringList()); // converted from the kept download
        QVERIFY(!QDir(modelhub::ModelHubClient::repositoryFolder(base(), "openai/whisper-large-v3")).exists());
    }

    void transcribesRecordedTracks()
    {
        Service service = makeService(m_hub->endpoint());
        RecordingResult recording;
        recording.systemURL = writeTrack("system_1.wav", 3.0);
        recording.systemPeak = 0.4f;
        recording.micURL = writeTrack("mic_1.wav", 2.0);
        recording.micPeak = 0.4f;
        recording.micOffset = 0.5;

        const Outcome<Transcript> outcome = outcomeOf(service.transcription->transcribe(recording, "small", "auto", std::nullopt));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        // The random model's words are far below the quality bar: the whole road runs and
        // nothing is kept. (Offsets and merging are checked with a scripted engine.)
        QCOMPARE(outcome.value->segments, QList<TranscriptSegment>());
        QVERIFY(!QFile::exists(recording.systemURL));
        QVERIFY(!QFile::exists(*recording.micURL));
        QCOMPARE(QDir(m_documents->filePath("Transcripts")).entryList({"meeting_*.txt"}), QStringList()); // nothing said
        QCOMPARE(service.transcription->progress(), 0.0);
        QCOMPARE(service.transcription->status(), QString());
    }

    // A checkpoint that says one line gets through the filters whole, within its audio.
    void keepsWhatTheModelSays()
    {
        QTemporaryDir source;
        writeCheckpointSaying(source.path().toStdString(),
                              {" We", " need", " to", " fix", " the", " login", " page", "."},
                              1.0);
        FakeModelHub hub;
        for (const QString &name : QDir(source.path()).entryList(QDir::Files)) {
            QFile file(source.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            hub.addFile("openai/whisper-small", name, file.readAll());
        }
        Service service = makeService(hub.endpoint());
        RecordingResult recording;
        recording.systemURL = writeTrack("system_1.wav", 2.0);
        recording.systemPeak = 0.4f;

        const Outcome<Transcript> outcome = outcomeOf(service.transcription->transcribe(recording, "small", "auto", std::nullopt));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QCOMPARE(outcome.value->segments.size(), 1);
        QCOMPARE(outcome.value->segments[0].text, QStringLiteral("We need to fix the login page."));
        QCOMPARE(outcome.value->segments[0].speaker, Speaker::others);
        QCOMPARE(outcome.value->segments[0].start, 0.0);

        // A track cut short (the recorder stopped before it finished the file) is
        // transcribed as far as it goes, and the log says so.
        recording.systemURL = writeTrack("system_2.wav", 4.0);
        QFile::resize(recording.systemURL, QFileInfo(recording.systemURL).size() - 2 * 16000 * 4);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^\\[Quorvella\\] The audio file .*/system_2\\.wav is cut short: it holds 2\\.0 s "
                                               "of audio, 50% of what its header announces\\.$")));
        const Outcome<Transcript> cut = outcomeOf(service.transcription->transcribe(recording, "small", "auto", std::nullopt));
        QVERIFY2(cut.value, qPrintable(cut.error));
        QCOMPARE(cut.value->segments.size(), 1);
        QCOMPARE(cut.value->segments[0].text, QStringLiteral("We need to fix the login page."));
    }
};

QTEST_GUILESS_MAIN(TestWhisperTranscription)
#include "tst_whisper_transcription.moc"
