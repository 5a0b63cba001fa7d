#include "AppConfig.h"
#include "AppViewModel.h"
#include "AudioFileWriter.h"
#include "CoordinatorBackends.h"
#include "CoordinatorFakes.h"
#include "DesktopNotifier.h"
#include "FakeAccessibility.h"
#include "FakeHttpServer.h"
#include "FileSizeLimit.h"
#include "MLXTaskExtractor.h"
#include "ModelHubClient.h"
#include "PulseAudioServer.h"
#include "PulseMicrophoneActivity.h"
#include "PulseTestSession.h"
#include "RandomCheckpoint.h"
#include "Recorder.h"
#include "SpeakerDetection.h"
#include "TicketService.h"
#include "TinyModel.h"
#include "TrackFiles.h"
#include "TranscriptionService.h"
#include "WhisperSpeechEngine.h"

#include "whisper/Converter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;
using Phase = AppViewModel::Phase;

namespace {

// The real recorder, with the call track replaced once it has stopped and before it is
// transcribed, by whatever `replace` writes at its path.
class ReplacingRecorder final : public RecordingControl {
public:
    explicit ReplacingRecorder(RecordingControl &recorder) : m_recorder(recorder) {}

    QCoro::Task<> start(bool includeMic) override { return m_recorder.start(includeMic); }
    QCoro::Task<RecordingResult> stop() override
    {
        QCoro::Task<RecordingResult> stopping = m_recorder.stop();
        RecordingResult result = co_await std::move(stopping);
        if (replace) {
            QFile::remove(result.systemURL);
            replace(result.systemURL);
        }
        co_return RecordingResult(result);
    }

    std::function<void(const QString &path)> replace;

private:
    RecordingControl &m_recorder;
};

// The coordinator over the real services: the test session's sound server, our speech engine on
// the models under `speechModels`, the language-model runtime on a tiny generated model, the
// trackers at `trackers`. The wake lock is the fake, to be looked at.
struct Road {
    // `trackFolder`: where the recorder writes the tracks; empty: a folder of the documents.
    Road(const QString &speechModels, TrackerEndpoints trackers = {}, const QString &trackFolder = {})
        : recorder(sound, RecorderOptions{trackFolder.isEmpty() ? documents.filePath("tracks") : trackFolder}),
          transcription(loader, speechModels, documents.filePath("Transcripts"), {"en-US"}),
          vm(CoordinatorServices{defaults, network, &transcription, detector, store, recording, transcription, calls,
                                 wakeLock, notifier, updates, urlOpener,
                                 onDeviceSummarizer(network, documents.path(), [] { return std::uint64_t(1); }),
                                 trackerTickets(network, keychain, std::move(trackers))})
    {
        lmtest::TinyModelSpec spec;
        spec.format = lmtest::WeightFormat::q4;
        spec.maxPositions = 4096;
        lmtest::writeTinyModel(MLXTaskExtractor::modelFolder(documents.path()).toStdString(), spec);
        vm.setIncludeMic(false);
    }

    // Records `length` of a tone played into the call, then stops.
    void recordAndStop(std::chrono::milliseconds length)
    {
        vm.toggleRecording();
        QTRY_COMPARE(vm.phase(), Phase::Recording);
        QVERIFY(playTone(callSink, 2, length));
        vm.toggleRecording();
    }

    QTemporaryDir documents;
    QSettings defaults{documents.filePath("defaults.ini"), QSettings::IniFormat};
    MemoryKeychain keychain;
    QNetworkAccessManager network;
    AppConfig config{defaults, keychain, documents.path()};
    PulseAudioServer sound;
    Recorder recorder;
    ReplacingRecorder recording{recorder};
    modelhub::ModelHubClient hub{&network, QUrl("http://127.0.0.1:9")}; // never asked: the models are on disk
    WhisperEngineLoader loader{hub};
    TranscriptionService transcription;
    PulseMicrophoneActivity microphone;
    FakeRunningApps apps;
    FakeCalendarSource calendar;
    MeetingDetector detector{microphone, apps, calendar};
    FakeAccessibility accessibility;
    SpeakerDetection speakers{apps, accessibility};
    AccessibilityCallReader calls{speakers, accessibility};
    MeetingStore store{defaults, documents.path()};
    DesktopNotifier notifier;
    FakeWakeLock wakeLock;
    UpdateChecker updates{network, QUrl()};
    FakeUrlOpener urlOpener;
    AppViewModel vm;
};

// Converts a checkpoint written by `write` into the variant folder the service loads.
void installSpeechModel(const QString &downloadBase, const QString &variant,
                        const std::function<void(const std::filesystem::path &)> &write)
{
    QTemporaryDir checkpoint;
    write(checkpoint.path().toStdString());
    const QString folder = TranscriptionService::localModelFolder(downloadBase, variant);
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    whisper::convertCheckpoint(checkpoint.path().toStdString(), folder.toStdString());
    QVERIFY(TranscriptionService::isModelComplete(folder));
}

// A PulseAudio server of the test's own on a loopback TCP port, with no sound device. With
// `anonymous` off it lets no client in: no cookie, no address list, and TCP carries no
// credentials, so every client is refused with "Access denied".
class LoopbackPulse {
public:
    explicit LoopbackPulse(bool anonymous)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        m_port = probe.serverPort();
        probe.close();
        // A runtime folder and no session bus of its own, so that it does not meet the session's
        // server, which holds the server's bus name.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        environment.insert("PULSE_RUNTIME_PATH", m_runtime.path());
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        m_process.setProcessEnvironment(environment);
        m_process.start("pulseaudio",
                        {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--realtime=no",
                         "--high-priority=no", "--log-target=stderr",
                         QStringLiteral("--load=module-native-protocol-tcp listen=127.0.0.1 port=%1 "
                                        "auth-cookie-enabled=0 auth-anonymous=%2")
                             .arg(m_port)
                             .arg(anonymous ? 1 : 0)});
    }
    ~LoopbackPulse()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }

    // Waits until it accepts connections.
    bool listening()
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(50);
        }
        return false;
    }
    QByteArray address() const { return "tcp:127.0.0.1:" + QByteArray::number(m_port); }
    QByteArray log() { return m_process.readAllStandardError(); }

private:
    QTemporaryDir m_runtime;
    QProcess m_process;
    quint16 m_port = 0;
};

// Points new sound-server connections of this process at `server` while it lives.
class PulseServerOverride {
public:
    explicit PulseServerOverride(const QByteArray &server) : m_saved(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", server);
    }
    ~PulseServerOverride()
    {
        if (m_saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_saved);
    }

private:
    QByteArray m_saved;
};

// A folder on a file system of its own, `bytes` large, while it lives: a disk that fills.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        m_mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(bytes), "tmpfs",
                                                m_folder.path()}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", {m_folder.path()});
    }
    // False where this process may not mount (not root): the caller limits its file sizes instead.
    bool mounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
};

// A microphone of the test's own, the default input while it lives, that can be unplugged.
class OwnMicrophone {
public:
    OwnMicrophone()
    {
        m_feed = pactl({"load-module", "module-null-sink", "sink_name=quorvella_test_own_mic_feed", "rate=48000",
                        "channels=1", "norewinds=1"});
        m_source = pactl({"load-module", "module-remap-source", "source_name=quorvella_test_own_mic",
                          "master=quorvella_test_own_mic_feed.monitor"});
        pactl({"set-default-source", "quorvella_test_own_mic"});
    }
    ~OwnMicrophone()
    {
        pactl({"set-default-source", micSource});
        unplug();
        pactl({"unload-module", m_feed});
    }
    bool isPlugged() const { return !m_source.isEmpty() && !m_feed.isEmpty(); }
    void unplug()
    {
        if (!m_source.isEmpty())
            pactl({"unload-module", std::exchange(m_source, QString())});
    }

private:
    QString m_feed;
    QString m_source;
};

} // namespace

class TestCoordinatorRoad : public QObject {
    Q_OBJECT

    // The speech models of every test: "large-v3" (the "accurate" setting) says one line of
    // whatever it hears; "small" (the "fastest" setting) has random weights, so each of its
    // windows is decoded at full length and falls back through every temperature: seconds a
    // window, a minute or more for a few minutes of sound, slow enough to cancel midway.
    QTemporaryDir m_speechModels;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QUORVELLA_REQUIRE_TEST_PULSE();
        installSpeechModel(m_speechModels.path(), "large-v3", [](const std::filesystem::path &folder) {
            writeCheckpointSaying(folder, {" We", " need", " to", " fix", " the", " login", " page", "."}, 1.0);
        });
        installSpeechModel(m_speechModels.path(), "small", [](const std::filesystem::path &folder) {
            RandomCheckpoint{tinyConfig(51865)}.write(folder, syntheticWhisperVocabulary());
        });
    }

    // The app ends while the speech model loads, early or late in the load: nothing of the
    // ended services is touched afterwards (the sanitizer's check), and the load stops.
    void endingWhileTheSpeechModelLoads_data()
    {
        QTest::addColumn<int>("afterMs");
        for (int ms : {0, 20, 100, 400})
            QTest::addRow("after %d ms", ms) << ms;
    }

    void endingWhileTheSpeechModelLoads()
    {
        QFETCH(int, afterMs);
        {
            Road road(m_speechModels.path());
            road.vm.configure(road.config);
            QTest::qWait(afterMs);
        }
        QTest::qWait(1000); // for whatever the load still had to resume
    }

    void recordsTranscribesStoresAndPushes()
    {
        FakeHttpServer tracker([](const FakeHttpServer::Request &request) {
            if (request.method == "POST" && request.path == "/api/v1/tasks" &&
                request.header("authorization") == "Bearer todo-token")
                return FakeHttpServer::Response::json(200, "{\"id\":\"42\",\"url\":\"https://todoist.test/task/42\"}");
            return FakeHttpServer::Response::json(401, "{}");
        });
        TrackerEndpoints endpoints;
        endpoints.todoist = tracker.baseUrl();
        Road road(m_speechModels.path(), endpoints);
        road.keychain.items.insert("tok_todoist", "todo-token");
        AppViewModel &vm = road.vm;
        vm.configure(road.config);
        QTRY_VERIFY_WITH_TIMEOUT(road.transcription.isModelReady(), 30000);
        const int storedBefore = int(road.store.meetings().size()); // the first run's sample meeting

        // Well over the engine's one second below which a track is not decoded: the start of
        // the tone may be lost while the capture starts on a busy machine.
        road.recordAndStop(1500ms);
        QTRY_COMPARE_WITH_TIMEOUT(vm.phase(), Phase::Ready, 30000);
        QCOMPARE(vm.statusText(), "Transcribed");
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QVERIFY(!road.wakeLock.held);

        const QStringList files =
            QDir(road.config.transcriptsFolderURL().toLocalFile()).entryList({"*.txt"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(road.store.meetings().size(), storedBefore + 1);
        const Meeting meeting = road.store.meetings().first();
        QCOMPARE(meeting.transcript, "[00:00] Call: We need to fix the login page.");
        QVERIFY(road.defaults.value("didFirstTranscript").toBool());

        QCoro::waitFor(vm.extractTasks());
        QVERIFY(!vm.taskList().isEmpty());
        vm.setTicketSystem(TicketSystem::todoist);
        QCoro::waitFor(vm.push(vm.taskList().first()));
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QCOMPARE(tracker.requests.size(), 1);
        QVERIFY(vm.taskList().first().pushed);
        QCOMPARE(vm.taskList().first().pushedURL, "https://todoist.test/task/42");
        QCOMPARE(vm.statusText(), "Created Todoist task");
    }

    // The engine's own error, not one of ours, ends the stop like any other failure.
    void engineFailureEndsTheStop()
    {
        Road road(m_speechModels.path());
        road.vm.configure(road.config);
        QTRY_VERIFY_WITH_TIMEOUT(road.transcription.isModelReady(), 30000);
        QString track;
        road.recording.replace = [&](const QString &path) {
            track = path;
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x')); // no audio format at all
        };
        const int storedBefore = int(road.store.meetings().size());

        road.recordAndStop(500ms);
        QTRY_COMPARE_WITH_TIMEOUT(road.vm.phase(), Phase::Idle, 30000);
        QCOMPARE(road.vm.statusText(), "Ready");
        QVERIFY(road.vm.errorMessage());
        QVERIFY2(road.vm.errorMessage()->endsWith("is not a readable audio file."), qPrintable(*road.vm.errorMessage()));
        QVERIFY(!road.wakeLock.held);
        QCOMPARE(road.store.meetings().size(), storedBefore);
        QVERIFY(QFile::exists(track));
        QCOMPARE(road.transcription.status(), QString());
    }

    // Cancel stops the engine at its next window: the cancelled recording's tracks stay, and the
    // next recording is transcribed without waiting for the cancelled one to run to its end.
    void cancelStopsTheEngine()
    {
        Road road(m_speechModels.path());
        road.config.setAccuracyLevel("fastest");
        road.vm.configure(road.config);
        QTRY_VERIFY_WITH_TIMEOUT(road.transcription.isModelReady(), 30000);
        QString cancelledTrack;
        road.recording.replace = [&](const QString &path) {
            cancelledTrack = path;
            AudioFileWriter writer(path);
            const AudioFormat format{16000, 1, SampleType::float32};
            writer.append(sineSignal(format, 3 * 60 * 16000, 220.0, 0.4).block()); // six windows
        };

        road.recordAndStop(500ms);
        QTRY_COMPARE_WITH_TIMEOUT(road.transcription.status(), "Transcribing locally…", 30000);
        road.vm.toggleRecording(); // Cancel, while the engine decodes the first window
        QCOMPARE(road.vm.phase(), Phase::Ready);
        QCOMPARE(road.vm.statusText(), "Transcription canceled");
        QVERIFY(!road.wakeLock.held);

        // Tracks are named by the second their recording starts in, and the cancelled one's are
        // kept: the next recording starts in a later second, as a person's would.
        const qint64 cancelledSecond = QDateTime::currentSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > cancelledSecond);
        road.recording.replace = nullptr;
        road.recordAndStop(500ms);
        QTRY_COMPARE_WITH_TIMEOUT(road.vm.phase(), Phase::Ready, 60000);
        QVERIFY(road.vm.statusText().startsWith("Captured "));
        QVERIFY2(QFile::exists(cancelledTrack), "the cancelled transcription ran to its end");
    }

    // A track folder on a disk that fills: the meeting keeps the half that was recorded, and the
    // alert says what was cut and why.
    void fullDiskIsTold()
    {
        constexpr qint64 diskBytes = 128 * 1024; // about 2 s of the call track
        SmallDisk disk(diskBytes);
        Road road(m_speechModels.path(), {}, disk.path());
        road.vm.configure(road.config);
        QTRY_VERIFY_WITH_TIMEOUT(road.transcription.isModelReady(), 30000);
        std::optional<FileSizeLimit> limit;
        if (!disk.mounted())
            limit.emplace(diskBytes);
        const int storedBefore = int(road.store.meetings().size());

        road.recordAndStop(4000ms);
        QTRY_COMPARE_WITH_TIMEOUT(road.vm.phase(), Phase::Ready, 30000);
        limit.reset();
        QCOMPARE(road.vm.statusText(), "Transcribed — the recording was cut short");
        QVERIFY(road.vm.errorMessage());
        const QString message = *road.vm.errorMessage();
        const QString reason = disk.mounted() ? "No space left on device" : "File too large";
        // Where the disk filled depends on its blocks: about two seconds in, of four.
        QVERIFY2(QRegularExpression("^Part of this recording is missing — the meeting keeps what was recorded.\n"
                                    "The call \\(“Call”\\) track stopped at 0:0[12] of 0:0[45]: ")
                     .match(message).hasMatch(),
                 qPrintable(message));
        QVERIFY2(message.endsWith(": Could not write the track file: " + reason), qPrintable(message));
        QVERIFY(!message.contains("microphone"));
        QCOMPARE(road.store.meetings().size(), storedBefore + 1);
        QCOMPARE(road.store.meetings().first().transcript, "[00:00] Call: We need to fix the login page.");
        QVERIFY(!road.wakeLock.held);
    }

    // The microphone unplugged during the call: its track ends there, the call's goes on.
    void lostMicrophoneIsTold()
    {
        OwnMicrophone microphone;
        QVERIFY(microphone.isPlugged());
        Road road(m_speechModels.path());
        road.vm.setIncludeMic(true);
        road.vm.configure(road.config);
        QTRY_VERIFY_WITH_TIMEOUT(road.transcription.isModelReady(), 30000);

        road.vm.toggleRecording();
        QTRY_COMPARE(road.vm.phase(), Phase::Recording);
        QVERIFY(playTone(callSink, 2, 1000ms));
        QTest::ignoreMessage(QtWarningMsg, "MicCapture stopped with error: Entity killed");
        microphone.unplug();
        QVERIFY(playTone(callSink, 2, 1000ms));
        road.vm.toggleRecording();
        QTRY_COMPARE_WITH_TIMEOUT(road.vm.phase(), Phase::Ready, 30000);

        QCOMPARE(road.vm.statusText(), "Transcribed — the recording was cut short");
        QVERIFY(road.vm.errorMessage());
        const QString message = *road.vm.errorMessage();
        QVERIFY2(message.startsWith("Part of this recording is missing — the meeting keeps what was recorded.\n"
                                    "The microphone (“You”) track stopped at "),
                 qPrintable(message));
        QVERIFY2(!message.contains("call (“Call”)"), qPrintable(message));
        // Said plainly; the sound server's own words ("Entity killed") stay in the log.
        QVERIFY2(message.endsWith(": the microphone was disconnected."), qPrintable(message));
        QVERIFY(road.store.meetings().first().transcript.toString().startsWith("[00:00] Call: We need to fix the login page."));
    }

    // Another program takes and releases the microphone every 0.4 s, as a meeting client does
    // while its user mutes and unmutes: that neither starts a recording nor splits the one of the
    // meeting, which is recorded, transcribed and stored once.
    void flappingMicrophoneKeepsOneMeetingOneRecording()
    {
        Road road(m_speechModels.path());
        road.apps.launch({7, "zoom", "zoom"});
        road.vm.configure(road.config);
        QTRY_VERIFY_WITH_TIMEOUT(road.transcription.isModelReady(), 30000);
        const int storedBefore = int(road.store.meetings().size());
        int recordings = 0;
        connect(&road.vm, &AppViewModel::phaseChanged, &road.vm, [&] { recordings += road.vm.phase() == Phase::Recording; });
        QSignalSpy verdicts(&road.detector, &MeetingDetector::isInMeetingChanged);
        std::optional<MicrophoneRecording> other;
        const auto useMicrophone = [&](bool inUse) {
            if (inUse)
                QVERIFY(other.emplace().isRecording());
            else
                other.reset();
        };
        // Four changes from `resting`, 0.4 s apart; it ends back at rest.
        const auto flap = [&](bool resting) {
            for (int change = 0; change < 4; ++change) {
                useMicrophone(change % 2 == 0 ? !resting : resting);
                QTest::qWait(400);
            }
        };
        const CoordinatorTimings timings;

        flap(false);
        QTest::qWait(int(timings.meetingStartHold.count()) + 500);
        QCOMPARE(recordings, 0);
        QCOMPARE(road.vm.phase(), Phase::Idle);

        useMicrophone(true);
        QTRY_COMPARE_WITH_TIMEOUT(road.vm.phase(), Phase::Recording, 15000);
        QVERIFY(playTone(callSink, 2, 1500ms));
        flap(true);
        QCOMPARE(road.vm.phase(), Phase::Recording);

        useMicrophone(false);
        QTRY_COMPARE_WITH_TIMEOUT(road.vm.phase(), Phase::Ready, 30000);
        QCOMPARE(recordings, 1);
        QCOMPARE(road.vm.statusText(), "Transcribed");
        QCOMPARE(road.store.meetings().size(), storedBefore + 1);
        QCOMPARE(road.store.meetings().first().platform, "Zoom");
        // The detector did see the microphone flap: the meeting's own start and end, and more.
        QVERIFY2(verdicts.count() > 2, qPrintable(QString::number(verdicts.count())));
    }

    // The sound server's refusal, told by its error code, gets the explanation of the permission.
    void refusedCaptureExplainsThePermission_data()
    {
        QTest::addColumn<QByteArray>("server"); // "denying", "empty" (no sound device), or an address
        QTest::addColumn<bool>("permission");
        QTest::newRow("access denied") << QByteArray("denying") << true;
        QTest::newRow("connection refused") << QByteArray("unix:/nonexistent/quorvella-pulse") << true;
        QTest::newRow("no sound device") << QByteArray("empty") << false;
    }
    void refusedCaptureExplainsThePermission()
    {
        QFETCH(QByteArray, server);
        QFETCH(bool, permission);
        std::optional<LoopbackPulse> pulse;
        if (server == "denying" || server == "empty") {
            pulse.emplace(server == "empty");
            QVERIFY2(pulse->listening(), pulse->log().constData());
            server = pulse->address();
        }
        Road road(m_speechModels.path());
        road.vm.configure(road.config);
        QTRY_VERIFY_WITH_TIMEOUT(road.transcription.isModelReady(), 30000);
        PulseServerOverride pointed(server);

        road.vm.toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(road.vm.errorMessage(), 20000);
        QCOMPARE(road.vm.phase(), Phase::Idle);
        if (permission) {
            QCOMPARE(road.vm.statusText(), "Needs permission to record the call sound");
            QVERIFY2(road.vm.errorMessage()->startsWith("Quorvella records the call audio (the “Call” track)"),
                     qPrintable(*road.vm.errorMessage()));
        } else {
            QCOMPARE(road.vm.statusText(), "Ready");
            QCOMPARE(*road.vm.errorMessage(), "Couldn't start recording: No sound output available for audio capture.");
        }
    }
};

QTEST_GUILESS_MAIN(TestCoordinatorRoad)
#include "tst_coordinator_road.moc"
