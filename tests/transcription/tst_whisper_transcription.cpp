/*
 * Tests the transcription service on the real engine end to end. initTestCase writes a tiny random
 * checkpoint and publishes its files on one loopback hub under two repositories, along with decoy
 * files that must never be fetched. init gives each test an empty documents folder, so every test
 * begins with no model on disk. makeService builds a hub client, an engine loader and a service
 * over that folder. The tests then check download, conversion, offline reuse, progress, repair,
 * failure, cancellation and transcription of written tracks, and count requests on the shared hub
 * after clearing its log where needed.
 */
#include "FakeModelHub.h"
#include "ModelHubClient.h"
#include "ModelRepair.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    // Created once in initTestCase and shared by every test, so per-test fault settings and the
    // request log carry over unless a test clears them.
    std::unique_ptr<FakeModelHub> m_hub;
    // Replaced in init before each test; base() and variantFolder() read it, so they are only
    // valid once init has run.
    std::unique_ptr<QTemporaryDir> m_documents;
    QNetworkAccessManager m_network;

    // The hub client's download base inside this test's documents folder; the converted variant
    // folder is derived from it.
    QString base() const { return modelhub::ModelHubClient::defaultDownloadBase(m_documents->path()); }
    QString variantFolder() const { return TranscriptionService::localModelFolder(base(), "small"); }

    // Members are destroyed in reverse order: the service first, then the loader, then the hub
    // client. Each one holds a reference to the member declared before it.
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
        // Transcripts are written under "Transcripts" in the documents folder, where
        // transcribesRecordedTracks looks for meeting_*.txt files.
        s.transcription = std::make_unique<TranscriptionService>(*s.loader, base(), m_documents->filePath("Transcripts"),
                                                                  QStringList{"en-GB"});
        return s;
    }

    // A track file as the recorder writes it: a tone of `seconds` at 16 kHz.
    QString writeTrack(const QString &name, double seconds)
    {
        // The track is written to the per-test documents folder, so init discards it along with
        // everything else.
        const QString path = m_documents->filePath(name);
        AudioFileWriter writer(path);
        const AudioFormat format{16000, 1, SampleType::float32};
        // The frame count is seconds times the rate, so 3.0 s gives 48000 float samples of a 220
        // Hz tone at amplitude 0.4.
        writer.append(sineSignal(format, qint64(seconds * 16000), 220.0, 0.4).block());
        return path;
    }

private slots:
    void initTestCase()
    {
        // Qt's test mode points standard locations at test-specific folders, so nothing in the
        // user's real folders is read or written.
        QStandardPaths::setTestModeEnabled(true);
        // The tiny config is sized to the test vocabulary, so the checkpoint's tokens match the
        // entries written beside it.
        RandomCheckpoint{tinyConfig(testvocab::kSize)}.write(m_source.path().toStdString(), testvocab::entries());
        m_hub = std::make_unique<FakeModelHub>();
        // Both repositories get identical files, so "small" and "large-v3" convert from the same
        // weights.
        for (const QString &name : QDir(m_source.path()).entryList(QDir::Files)) {
            QFile file(m_source.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            m_hub->addFile("openai/whisper-small", name, content);
            m_hub->addFile("openai/whisper-large-v3", name, content);
        }
        // An extra file on the small repository; the first test checks that its name never appears
        // among the requested paths.
        m_hub->addFile("openai/whisper-small", "pytorch_model.bin", "left on the hub");
        // large-v3 holds a second weight set, fp32 shards with an index of their own.
        m_hub->addFile("openai/whisper-large-v3", "model.safetensors.index.fp32.json",
                       R"({"metadata":{},"weight_map":{}})");
        // These fp32 shards and their index are never requested;
        // secondWeightSetIsLeftAndDownloadKeptUntilConverted checks that.
        m_hub->addFile("openai/whisper-large-v3", "model.fp32-00001-of-00002.safetensors", "not the weights to use");
        m_hub->addFile("openai/whisper-large-v3", "model.fp32-00002-of-00002.safetensors", "not the weights to use");
    }

    void init() { m_documents = std::make_unique<QTemporaryDir>(); }

    void downloadsConvertsAndLoadsThenWorksOffline()
    {
        // failureOf yields nullopt on success, so this one prepare call has to download, convert
        // and load the model.
        Service first = makeService(m_hub->endpoint());
        QCOMPARE(failureOf(first.transcription->prepare("small")), std::nullopt);
        QVERIFY(first.transcription->isModelReady());
        QVERIFY(TranscriptionService::isModelComplete(variantFolder()));
        QVERIFY(!m_hub->requestPaths().join(' ').contains("pytorch_model.bin"));
        // The checkpoint itself is not kept beside the converted folder.
        QVERIFY(!QDir(modelhub::ModelHubClient::repositoryFolder(base(), "openai/whisper-small")).exists());

        // The offline service points at a port where nothing listens. prepare must still succeed
        // from the converted folder and leave the hub's request count unchanged.
        const int requestsBefore = m_hub->requestPaths().size();
        Service offline = makeService(QUrl("http://127.0.0.1:9")); // nothing listens there
        QCOMPARE(failureOf(offline.transcription->prepare("small")), std::nullopt);
        QVERIFY(offline.transcription->isModelReady());
        QCOMPARE(m_hub->requestPaths().size(), requestsBefore);
    }

    // The record card and setup's model step show the service's status: the download's share.
    void downloadShowsItsProgress()
    {
        Service service = makeService(m_hub->endpoint());
        QStringList statuses;
        // The lambda captures statuses and service by reference; both outlive the synchronous
        // prepare, which runs to completion inside failureOf.
        connect(service.transcription.get(), &TranscriptionService::statusChanged, this,
                [&] { statuses.append(service.transcription->status()); });
        QCOMPARE(failureOf(service.transcription->prepare("small")), std::nullopt);

        // The expected sequence is a plain message, then 0%, then rising percentages, then the
        // plain message again during conversion, and finally an empty string once the model is
        // ready.
        QCOMPARE(statuses.first(), "Setting up transcription (one-time download)…");
        QCOMPARE(statuses.at(1), "Setting up transcription (one-time download)… 0%");
        QCOMPARE(statuses.last(), QString());
        // The conversion after the download shows no percentage.
        QCOMPARE(statuses.at(statuses.size() - 2), "Setting up transcription (one-time download)…");
        static const QRegularExpression percent("^Setting up transcription \\(one-time download\\)… ([0-9]{1,2})%$");
        int last = 0;
        // mid(1, size - 3) skips the first status and the last two. With 6 statuses it checks
        // indices 1 to 3.
        for (const QString &status : statuses.mid(1, statuses.size() - 3)) {
            const QRegularExpressionMatch match = percent.match(status);
            QVERIFY2(match.hasMatch(), qPrintable(status));
            // Each status must match the pattern, whose one or two digits exclude 100%. Its value
            // may not fall below the one before.
            QVERIFY(match.captured(1).toInt() >= last);
            last = match.captured(1).toInt();
        }
    }

    // A variant that was complete on disk but was damaged later no longer loads: it is fetched
    // and converted again once, and then loads.
    void damagedModelIsFetchedAgain_data()
    {
        QTest::addColumn<QString>("damage");
        // Two kinds of damage: one shortens the decoder weights, the other overwrites their first
        // bytes.
        QTest::newRow("weights cut by 4 KiB") << "cut";
        QTest::newRow("weights corrupted") << "corrupt";
    }
    void damagedModelIsFetchedAgain()
    {
        QFETCH(QString, damage);
        {
            Service first = makeService(m_hub->endpoint());
            QCOMPARE(failureOf(first.transcription->prepare("small")), std::nullopt);
        }
        QFile weights(variantFolder() + "/TextDecoder.mlmodelc/weights/weight.bin");
        const qint64 size = weights.size();
        QVERIFY(weights.open(QIODevice::ReadWrite));
        // "cut" removes the last 4096 bytes of the file. "corrupt" writes eight 0xff bytes at
        // offset 0.
        if (damage == "cut")
            QVERIFY(weights.resize(size - 4096));
        else
            QCOMPARE(weights.write(QByteArray(8, '\xff')), 8); // the header's length
        weights.close();
        // The folder still counts as complete after damage; only the load attempt in the next
        // prepare reveals the problem.
        QVERIFY(TranscriptionService::isModelComplete(variantFolder()));

        // The request log is cleared so that only the repair's own requests are checked below.
        m_hub->clearRequests();
        Service service = makeService(m_hub->endpoint());
        QStringList statuses;
        connect(service.transcription.get(), &TranscriptionService::statusChanged, this,
                [&] { statuses.append(service.transcription->status()); });
        QCOMPARE(failureOf(service.transcription->prepare("small")), std::nullopt);
        QVERIFY(service.transcription->isModelReady());
        // The status begins with the load, so the service tries the folder before fetching again.
        // "Repairing" must then appear, and the weights must be requested again.
        QCOMPARE(statuses.first(), "Loading on-device transcription…");
        QVERIFY(statuses.contains("Repairing on-device transcription…"));
        QVERIFY(m_hub->requestPaths().join(' ').contains("model.safetensors"));
        // After repair, the weight file is back to the size it had before the damage.
        QCOMPARE(QFileInfo(weights.fileName()).size(), size);
    }

    // A folder that still matches what its conversion wrote but does not load is not fetched
    // again: the failure is told at once, and trying again costs no download.
    void intactModelThatFailsIsNotFetchedAgain()
    {
        {
            Service first = makeService(m_hub->endpoint());
            QCOMPARE(failureOf(first.transcription->prepare("small")), std::nullopt);
        }
        const QString decoder = "TextDecoder.mlmodelc/weights/weight.bin";
        QFile weights(variantFolder() + '/' + decoder);
        QVERIFY(weights.open(QIODevice::ReadWrite));
        QCOMPARE(weights.write(QByteArray(8, '\xff')), 8);
        weights.close();
        // The unreadable decoder is what the conversion is said to have written.
        QFile manifest(WhisperEngineLoader::manifestPath(variantFolder()));
        QVERIFY(manifest.open(QIODevice::ReadWrite));
        QJsonObject root = QJsonDocument::fromJson(manifest.readAll()).object();
        QJsonArray files = root.value("files").toArray();
        // Only the decoder's entry gets the damaged file's hash; every other entry is put back
        // unchanged, so the folder still matches the manifest.
        for (qsizetype i = 0; i < files.size(); ++i) {
            QJsonObject file = files.at(i).toObject();
            if (file.value("path").toString() == decoder)
                file.insert("sha256", QString::fromLatin1(modelhub::fileSha256(weights.fileName())));
            files.replace(i, file);
        }
        root.insert("files", files);
        // The manifest is truncated before writing, so no tail of the old JSON remains after the
        // new text.
        QVERIFY(manifest.resize(0));
        QVERIFY(manifest.write(QJsonDocument(root).toJson()) > 0);
        manifest.close();

        m_hub->clearRequests();
        Service service = makeService(m_hub->endpoint());
        // Prepare now fails, is reported as a load failure, and makes no request at all, because
        // the folder matches its manifest.
        QVERIFY(failureOf(service.transcription->prepare("small")));
        QVERIFY(service.transcription->loadFailed());
        QCOMPARE(m_hub->requestPaths(), QStringList());
    }

    void brokenDownloadLeavesNothingComplete()
    {
        // The hub answers model.safetensors with HTTP status 500, so the download fails partway
        // through.
        m_hub->failingFiles.insert("model.safetensors", 500);
        Service service = makeService(m_hub->endpoint());
        const std::optional<QString> failure = failureOf(service.transcription->prepare("small"));
        QVERIFY(failure);
        QVERIFY(!service.transcription->isModelReady());
        QVERIFY(service.transcription->loadFailed());
        // The status is the failure text behind a fixed prefix.
        QCOMPARE(service.transcription->status(), "Couldn't set up transcription: " + *failure);
        QVERIFY(!TranscriptionService::isModelComplete(variantFolder()));

        // The same service object retries once the failure is removed. Success clears both
        // loadFailed and the status.
        m_hub->failingFiles.clear();
        QCOMPARE(failureOf(service.transcription->prepare("small")), std::nullopt);
        QVERIFY(!service.transcription->loadFailed());
        QCOMPARE(service.transcription->status(), QString());
        QVERIFY(TranscriptionService::isModelComplete(variantFolder()));
    }

    // Choosing another accuracy while a download hangs stops that download: the chosen
    // variant is set up at once, not after the hub's stall deadline.
    void anotherVariantStopsADownloadInFlight()
    {
        m_hub->faults["model.safetensors"] = {FakeModelHub::Fault{.hangs = true}};
        Service service = makeService(m_hub->endpoint());
        // The task is started but not awaited. QTRY_VERIFY runs the event loop until the hung
        // request for the small weights reaches the hub.
        QCoro::Task<> small = service.transcription->prepare("small");
        QTRY_VERIFY(m_hub->requestPaths().contains("/cdn/openai/whisper-small/model.safetensors"));

        // Preparing large-v3 completes while the small download is still hanging. The small task
        // is then finished, and its failure must say it was stopped.
        QCOMPARE(failureOf(service.transcription->prepare("large-v3")), std::nullopt);
        const std::optional<QString> stopped = failureOf(std::move(small));
        QVERIFY(stopped);
        QVERIFY2(stopped->contains("was stopped"), qPrintable(*stopped));
        QVERIFY(service.transcription->isModelReady());
        QCOMPARE(service.transcription->status(), QString());
        // The stopped download leaves no repository folder for the small variant behind.
        QVERIFY(!QDir(modelhub::ModelHubClient::repositoryFolder(base(), "openai/whisper-small")).exists());
    }

    // One weight set is fetched; a download whose conversion failed is kept for the next try.
    void secondWeightSetIsLeftAndDownloadKeptUntilConverted()
    {
        const QString variant = TranscriptionService::localModelFolder(base(), "large-v3");
        // The variant folder's parent path is made into a plain file, after creating its own
        // parent, so the conversion cannot create its output.
        const QString blocker = QFileInfo(variant).path(); // a file where the variant's folder must go
        QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_hub->clearRequests();
        Service service = makeService(m_hub->endpoint());
        // Prepare fails at conversion. The log shows no fp32 or index request, and the downloaded
        // repository folder is kept.
        QVERIFY(failureOf(service.transcription->prepare("large-v3")));
        QVERIFY(!m_hub->requestPaths().join(' ').contains("fp32"));
        QVERIFY(!m_hub->requestPaths().join(' ').contains("index"));
        QVERIFY(QDir(modelhub::ModelHubClient::repositoryFolder(base(), "openai/whisper-large-v3")).exists());

        // Once the blocker is removed, the retry converts from the kept download with zero hub
        // requests and then deletes that download.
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
        // The system track is 3 s and the mic track 2 s, offset by 0.5. The peaks equal the tones'
        // 0.4 amplitude.
        recording.systemURL = writeTrack("system_1.wav", 3.0);
        recording.systemPeak = 0.4f;
        recording.micURL = writeTrack("mic_1.wav", 2.0);
        recording.micPeak = 0.4f;
        recording.micOffset = 0.5;

        // No prepare runs first and the documents folder is empty, so transcribe itself has to set
        // up the model.
        const Outcome<Transcript> outcome = outcomeOf(service.transcription->transcribe(recording, "small", "auto", std::nullopt));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        // The random model's words are far below the quality bar: the whole road runs and
        // nothing is kept. (Offsets and merging are checked with a scripted engine.)
        QCOMPARE(outcome.value->segments, QList<TranscriptSegment>());
        // Both track files are removed after the job, and no transcript file is written because no
        // segments are kept.
        QVERIFY(!QFile::exists(recording.systemURL));
        QVERIFY(!QFile::exists(*recording.micURL));
        QCOMPARE(QDir(m_documents->filePath("Transcripts")).entryList({"meeting_*.txt"}), QStringList()); // nothing said
        // Progress and status are both reset once the job ends.
        QCOMPARE(service.transcription->progress(), 0.0);
        QCOMPARE(service.transcription->status(), QString());
    }

    // The bar never runs back, also at the switch to the second track, which begins with a
    // long read: a quarter of an hour's microphone track of which the first seconds hold sound.
    void progressNeverRunsBack()
    {
        Service service = makeService(m_hub->endpoint());
        QCOMPARE(failureOf(service.transcription->prepare("small")), std::nullopt);
        RecordingResult recording;
        recording.systemURL = writeTrack("system_1.wav", 2.0);
        recording.systemPeak = 0.4f;
        recording.micURL = m_documents->filePath("mic_1.wav");
        recording.micPeak = 0.4f;
        {
            AudioFileWriter writer(*recording.micURL);
            const AudioFormat format{16000, 1, SampleType::float32};
            // The mic track holds 2 s of tone (32000 samples), then fifteen one-minute blocks of
            // silence (960000 samples each), 902 s in all.
            writer.append(sineSignal(format, 2 * 16000, 220.0, 0.4).block());
            const TestSignal minute = constantSignal(format, 60 * 16000, 0.0);
            for (int i = 0; i < 15; ++i)
                writer.append(minute.block());
        }
        QList<double> published;
        connect(service.transcription.get(), &TranscriptionService::progressChanged, this,
                [&] { published.append(service.transcription->progress()); });

        const Outcome<Transcript> outcome =
            outcomeOf(service.transcription->transcribe(recording, "small", "auto", std::nullopt));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(published.size() >= 2);
        // takeLast removes the final reset to 0. Every remaining value must be at least the value
        // before it.
        QCOMPARE(published.takeLast(), 0.0); // cleared when the job ends
        for (qsizetype i = 1; i < published.size(); ++i)
            QVERIFY2(published[i] >= published[i - 1], qPrintable(QString("%1 after %2").arg(published[i]).arg(published[i - 1])));
    }

    // A checkpoint that says one line gets through the filters whole, within its audio.
    void keepsWhatTheModelSays()
    {
        QTemporaryDir source;
        writeCheckpointSaying(source.path().toStdString(),
                              {" We", " need", " to", " fix", " the", " login", " page", "."},
                              1.0);
        // A hub local to this test serves only the checkpoint that says one line, under the small
        // repository.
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
        // The system track is attributed to Speaker::others, and the segment starts at 0.0.
        QCOMPARE(outcome.value->segments[0].speaker, Speaker::others);
        QCOMPARE(outcome.value->segments[0].start, 0.0);

        // A track cut short (the recorder stopped before it finished the file) is
        // transcribed as far as it goes, and the log says so.
        recording.systemURL = writeTrack("system_2.wav", 4.0);
        // Cutting 2 × 16000 × 4 bytes (2 s of mono float32) from the 4 s file leaves 2.0 s. That
        // is 50% of the header's length, as the expected warning states.
        QFile::resize(recording.systemURL, QFileInfo(recording.systemURL).size() - 2 * 16000 * 4);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^The audio file .*/system_2\\.wav is cut short: it holds 2\\.0 s "
                                               "of audio, 50% of what its header announces\\.$")));
        const Outcome<Transcript> cut = outcomeOf(service.transcription->transcribe(recording, "small", "auto", std::nullopt));
        QVERIFY2(cut.value, qPrintable(cut.error));
        QCOMPARE(cut.value->segments.size(), 1);
        QCOMPARE(cut.value->segments[0].text, QStringLiteral("We need to fix the login page."));
    }
};

// Runs the test with a non-GUI application object. The moc include below it is needed because the
// class declares Q_OBJECT inside this .cpp file.
QTEST_GUILESS_MAIN(TestWhisperTranscription)
#include "tst_whisper_transcription.moc"
