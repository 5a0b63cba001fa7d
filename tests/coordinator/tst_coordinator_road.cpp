#include "AppConfig.h"
#include "AppViewModel.h"
#include "CoordinatorBackends.h"
#include "DesktopNotifier.h"
#include "DesktopWakeLock.h"
#include "FakeAccessibility.h"
#include "FakeCalendarSource.h"
#include "FakeDesktop.h"
#include "FakeHttpServer.h"
#include "FakeMicrophoneActivity.h"
#include "FakeRunningApps.h"
#include "MLXTaskExtractor.h"
#include "MemoryKeychain.h"
#include "PulseAudioServer.h"
#include "PulseTestSession.h"
#include "Recorder.h"
#include "SpeakerDetection.h"
#include "Summarizer.h"
#include "TicketService.h"
#include "TinyModel.h"
#include "TrackFiles.h"
#include "TranscriptionService.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using Phase = AppViewModel::Phase;

namespace {

// The random tiny Whisper model's words are filtered away as noise, so the speech engine here
// answers with one line for a call track that holds sound, and nothing otherwise.
class CallTrackEngine final : public SpeechEngine {
public:
    QList<QList<RecognizedSegment>> transcribe(const QString &file, const TrackDecoding &) override
    {
        const TrackFile track = readTrackFile(file);
        float peak = 0;
        for (float sample : track.samples)
            peak = std::max(peak, std::abs(sample));
        if (peak < 0.1f)
            return {};
        return {{{0.5, QStringLiteral("We need to fix the login page before Friday."), -0.2f, 0.1f}}};
    }
    double completedFraction() const override { return 1; }
};

class CallTrackLoader final : public SpeechEngineLoader {
public:
    QCoro::Task<std::shared_ptr<SpeechEngine>> load(SpeechEngineConfig) override
    {
        co_return std::make_shared<CallTrackEngine>();
    }
};

} // namespace

class TestCoordinatorRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QUORVELLA_REQUIRE_TEST_PULSE();
    }

    void recordsTranscribesStoresAndPushes()
    {
        QTemporaryDir documents;
        lmtest::TinyModelSpec spec;
        spec.format = lmtest::WeightFormat::q4;
        spec.maxPositions = 4096;
        lmtest::writeTinyModel(MLXTaskExtractor::modelFolder(documents.path()).toStdString(), spec);

        FakeHttpServer tracker([](const FakeHttpServer::Request &request) {
            if (request.method == "POST" && request.path == "/rest/v2/tasks" &&
                request.header("authorization") == "Bearer todo-token")
                return FakeHttpServer::Response::json(200, "{\"id\":\"42\",\"url\":\"https://todoist.test/task/42\"}");
            return FakeHttpServer::Response::json(401, "{}");
        });
        TrackerEndpoints endpoints;
        endpoints.todoist = tracker.baseUrl();

        QSettings defaults(documents.filePath("defaults.ini"), QSettings::IniFormat);
        MemoryKeychain keychain;
        keychain.items.insert("tok_todoist", "todo-token");
        QNetworkAccessManager network;
        AppConfig config(defaults, keychain, documents.path());

        PulseAudioServer sound;
        Recorder recorder(sound, RecorderOptions{documents.filePath("tracks")});
        RecorderControl recording(recorder);
        CallTrackLoader loader;
        TranscriptionService transcription(loader, documents.filePath("hub"), documents.filePath("Transcripts"), {"en-US"});
        ServiceTranscriber transcriber(transcription);
        FakeMicrophoneActivity microphone;
        FakeRunningApps apps;
        FakeCalendarSource calendar;
        MeetingDetector detector(microphone, apps, calendar);
        FakeAccessibility accessibility;
        SpeakerDetection speakers(apps, accessibility);
        AccessibilityCallReader calls(speakers, accessibility);
        MeetingStore store(defaults, documents.path());
        DesktopNotifier notifier;
        DesktopWakeLock wakeLock;
        UpdateChecker updates(network, QUrl());
        FakeUrlOpener urlOpener;

        AppViewModel vm(CoordinatorServices{
            defaults, network, &transcription, detector, store, recording, transcriber, calls, wakeLock, notifier,
            updates, urlOpener,
            onDeviceSummarizer(network, documents.path(), [] { return std::uint64_t(1); }),
            trackerTickets(network, keychain, endpoints),
            QUrl()});
        vm.setIncludeMic(false);
        vm.configure(config);
        QTRY_VERIFY(transcription.isModelReady());
        const int storedBefore = int(store.meetings().size()); // the first run's sample meeting

        vm.toggleRecording();
        QTRY_COMPARE(vm.phase(), Phase::Recording);
        QVERIFY(playTone(callSink, 2, 1000ms));
        vm.toggleRecording();
        QTRY_COMPARE_WITH_TIMEOUT(vm.phase(), Phase::Ready, 30000);
        QCOMPARE(vm.statusText(), "Transcribed");
        QCOMPARE(vm.errorMessage(), std::nullopt);

        const QStringList files = QDir(config.transcriptsFolderURL().toLocalFile()).entryList({"*.txt"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(store.meetings().size(), storedBefore + 1);
        const Meeting meeting = store.meetings().first();
        QCOMPARE(meeting.transcript, "[00:00] Call: We need to fix the login page before Friday.");
        QVERIFY(defaults.value("didFirstTranscript").toBool());

        QCoro::waitFor(vm.extractTasks());
        QVERIFY(!vm.taskList().isEmpty());
        vm.setSystemRaw("todoist");
        QCoro::waitFor(vm.push(vm.taskList().first()));
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QCOMPARE(tracker.requests.size(), 1);
        QVERIFY(vm.taskList().first().pushed);
        QCOMPARE(vm.taskList().first().pushedURL, "https://todoist.test/task/42");
        QCOMPARE(vm.statusText(), "Created Todoist task");
    }
};

QTEST_GUILESS_MAIN(TestCoordinatorRoad)
#include "tst_coordinator_road.moc"
