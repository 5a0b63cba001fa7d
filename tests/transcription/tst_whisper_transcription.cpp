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
#include <QNetworkAccessManager>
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
        s.hub = std::make_unique<modelhub::ModelHubClient>(&m_network, endpoint);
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
            m_hub->addFile("openai/whisper-small", name, file.readAll());
        }
        m_hub->addFile("openai/whisper-small", "pytorch_model.bin", "left on the hub");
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
        QVERIFY(failureOf(service.transcription->prepare("small")));
        QVERIFY(!service.transcription->isModelReady());
        QCOMPARE(service.transcription->status(), QStringLiteral("Setting up transcription (one-time download)…"));
        QVERIFY(!TranscriptionService::isModelComplete(variantFolder()));

        m_hub->failingFiles.clear();
        QCOMPARE(failureOf(service.transcription->prepare("small")), std::nullopt);
        QVERIFY(TranscriptionService::isModelComplete(variantFolder()));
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
        for (const TranscriptSegment &segment : outcome.value->segments)
            QVERIFY(segment.start >= 0 && segment.start < 3.0);
        QVERIFY(!QFile::exists(recording.systemURL));
        QVERIFY(!QFile::exists(*recording.micURL));
        // A text file exactly when something was said.
        QCOMPARE(QDir(m_documents->filePath("Transcripts")).entryList({"meeting_*.txt"}).size(),
                 outcome.value->segments.isEmpty() ? 0 : 1);
        QCOMPARE(service.transcription->progress(), 0.0);
        QCOMPARE(service.transcription->status(), QString());
    }
};

QTEST_GUILESS_MAIN(TestWhisperTranscription)
#include "tst_whisper_transcription.moc"
