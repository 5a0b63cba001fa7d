/*
 * Tests the recorder against a fake audio server whose captures the test drives by hand: each test
 * starts a Recorder, pushes blocks of known signals into the latest fake call-sound and microphone
 * captures, then stops it and checks the RecordingResult and the track files. The recorder reads
 * time only through the clock handed to it in RecorderOptions, which returns m_now, so a test
 * fixes file names and track offsets by setting m_now before a delivery. init gives every test a
 * fresh folder, server and clock. Start failures and time-outs are scripted per source on the
 * server before start is called.
 */
#include "AppError.h"
#include "TaskOutcome.h"
#include "FakeAudioServer.h"
#include "FileSizeLimit.h"
#include "Logging.h"
#include "Recorder.h"
#include "TrackFiles.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <sndfile.h>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Call sound arrives at 48 kHz stereo; the microphone format is 16 kHz mono, the rate the tracks
// are written at, so one second of call sound (48,000 frames) becomes 16,000 track frames.
const AudioFormat callFormat{48'000, 2, SampleType::float32};
const AudioFormat micFormat{16'000, 1, SampleType::float32};

// The lines as the application's log shows them.
QStringList shownLines;
// Message handler that stores each line formatted with the current message pattern, so a test can
// compare what the log would show, prefix included.
void collectShown(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    shownLines.append(qFormatLogMessage(type, context, message));
}

} // namespace

class RecorderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // QTest calls this before every test function; decidesOnTheTrackFileSizes also calls it before
    // each of its cases to get the same fresh state.
    void init()
    {
        m_folder.emplace();
        QVERIFY(m_folder->isValid());
        m_server.emplace();
        // The clock sits 700 ms past second 1,718,000,000; track names carry whole seconds only,
        // hence "system_1718000000.wav".
        m_now = WallTime(std::chrono::milliseconds(1'718'000'000'700));
    }

    // Each row delays one source's first block by 120 ms; that source's offset in the result is
    // the delay in seconds, the other's is zero.
    void recordsBothTracksAndAlignsThem_data()
    {
        QTest::addColumn<std::chrono::milliseconds>("micDelay");
        QTest::addColumn<double>("systemOffset");
        QTest::addColumn<double>("micOffset");
        QTest::newRow("microphone later") << 120ms << 0.0 << 0.12;
        QTest::newRow("call sound later") << -120ms << 0.12 << 0.0;
    }

    void recordsBothTracksAndAlignsThem()
    {
        QFETCH(std::chrono::milliseconds, micDelay);
        QFETCH(double, systemOffset);
        QFETCH(double, micOffset);

        Recorder recorder = makeRecorder();
        QCOMPARE(failureOf(recorder.start(true)), std::nullopt);
        QVERIFY(recorder.isRecording());

        const TestSignal call = sineSignal(callFormat, 48'000, 440, 0.5);
        const TestSignal mic = constantSignal(micFormat, 8'000, -0.25);
        const WallTime begin = m_now;
        // With micDelay = 120 ms the call block arrives at begin and the microphone block at begin
        // + 120 ms, giving micOffset 0.12; with -120 ms the order and the offsets swap.
        m_now = begin + std::max(-micDelay, 0ms);
        callSound()->deliver(call.block());
        m_now = begin + std::max(micDelay, 0ms);
        microphone()->deliver(mic.block());

        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        QVERIFY(!recorder.isRecording());
        QCOMPARE(result.systemURL, m_folder->filePath(QStringLiteral("system_1718000000.wav")));
        QCOMPARE(result.micURL, m_folder->filePath(QStringLiteral("mic_1718000000.wav")));
        // 48,000 call frames at 48 kHz become 16,000 frames at 16 kHz, minus the 19 the resampler
        // has not yet released when the recording stops.
        QCOMPARE(result.systemFrames, 16'000 - 19); // less what the resampler's filter holds back
        QVERIFY(std::abs(result.systemPeak - 0.5f) < 0.001f);
        QCOMPARE(result.micFrames, 8'000);
        // The microphone signal is a constant -0.25, so the peak is its magnitude.
        QCOMPARE(result.micPeak, 0.25f);
        QCOMPARE(result.systemOffset, systemOffset);
        // The offset is compared with a tolerance rather than exactly.
        QVERIFY(std::abs(result.micOffset - micOffset) < 1e-9);
        QCOMPARE(result.systemInterruption, std::nullopt);
        QCOMPARE(result.micInterruption, std::nullopt);

        QCOMPARE(qint64(readTrackFile(result.systemURL).samples.size()), result.systemFrames);
        QCOMPARE(qint64(readTrackFile(*result.micURL).samples.size()), result.micFrames);
        QVERIFY(callSound()->isStopped());
        QVERIFY(microphone()->isStopped());
    }

    // Starting with false creates no microphone capture at all, and every microphone field of the
    // result keeps its empty value.
    void recordsTheCallAloneWithoutMicrophone()
    {
        Recorder recorder = makeRecorder();
        QCOMPARE(failureOf(recorder.start(false)), std::nullopt);
        QVERIFY(!microphone());
        callSound()->deliver(sineSignal(callFormat, 4'800, 440, 0.5).block());
        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        QCOMPARE(result.micURL, std::nullopt);
        QCOMPARE(result.micFrames, 0);
        QCOMPARE(result.micPeak, 0.0f);
        QCOMPARE(result.micOffset, 0.0);
        QCOMPARE(result.systemOffset, 0.0);
    }

    // The "no answer" row gets a 50 ms time-out from timeoutFor, which the message rounds down to
    // whole seconds, hence "0s".
    void aMicrophoneThatFailsLeavesTheCallRecording_data()
    {
        QTest::addColumn<FakeAudioServer::Script>("script");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no microphone")
            << FakeAudioServer::Script{FakeAudioServer::Answer::failed, {CaptureFailure::Reason::noDevice, "monitor"}}
            << "No microphone input available.";
        QTest::newRow("stream refused")
            << FakeAudioServer::Script{FakeAudioServer::Answer::failed, {CaptureFailure::Reason::refused, "Access denied"}}
            << "Could not capture the microphone: Access denied";
        QTest::newRow("no answer") << FakeAudioServer::Script{FakeAudioServer::Answer::none, {}}
                                   << "Timed out after 0s while starting capture.";
    }

    void aMicrophoneThatFailsLeavesTheCallRecording()
    {
        QFETCH(FakeAudioServer::Script, script);
        QFETCH(QString, logged);
        m_server->script(CaptureSource::microphone, script);
        Recorder recorder = makeRecorder(timeoutFor(script));
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Mic capture failed, continuing system-only: ") + logged));
        // A failing microphone only logs a warning: start still succeeds, and the microphone
        // capture it opened is stopped.
        QCOMPARE(failureOf(recorder.start(true)), std::nullopt);
        QVERIFY(recorder.isRecording());
        QVERIFY(microphone()->isStopped());

        callSound()->deliver(sineSignal(callFormat, 4'800, 440, 0.5).block());
        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        QCOMPARE(result.micURL, std::nullopt);
        QCOMPARE(result.micFrames, 0);
    }

    // Same scripts as for the microphone, but here the call sound is required, so each one fails
    // the start.
    void failsToStartWhenTheCallSoundCannotBeCaptured_data()
    {
        QTest::addColumn<FakeAudioServer::Script>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("no server")
            << FakeAudioServer::Script{FakeAudioServer::Answer::failed, {CaptureFailure::Reason::refused, "Connection refused"}}
            << "Could not capture the call sound: Connection refused";
        QTest::newRow("no output")
            << FakeAudioServer::Script{FakeAudioServer::Answer::failed, {CaptureFailure::Reason::noDevice, "none"}}
            << "No sound output available for audio capture.";
        QTest::newRow("no answer") << FakeAudioServer::Script{FakeAudioServer::Answer::none, {}}
                                   << "Timed out after 0s while starting capture.";
    }

    void failsToStartWhenTheCallSoundCannotBeCaptured()
    {
        QFETCH(FakeAudioServer::Script, script);
        QFETCH(QString, error);
        m_server->script(CaptureSource::callSound, script);
        Recorder recorder = makeRecorder(timeoutFor(script));
        QCOMPARE(failureOf(recorder.start(true)), error);
        QVERIFY(!recorder.isRecording());
        // No microphone capture exists after the failure: the call sound must start before the
        // microphone is opened.
        QVERIFY(!microphone());
        QVERIFY(callSound()->isStopped());
        // A stream that starts after its time-out never feeds anyone.
        callSound()->answerStarted();
        QVERIFY(!callSound()->isRunning());

        // The failed start left the recorder idle, so stop reports that nothing is recording.
        QCOMPARE(failureOf(recorder.stop()), QStringLiteral("Not recording."));
        // The recorder is idle again and can start anew.
        m_server->script(CaptureSource::callSound, {});
        // Resetting the script lets the call sound answer normally again; the clock also moves on
        // a second before the next start.
        m_now += 1s;
        QCOMPARE(failureOf(recorder.start(false)), std::nullopt);
    }

    void theStartTimeOutMessageCountsWholeSeconds()
    {
        QCOMPARE(timeoutMessage(8s, QStringLiteral("starting capture")), QStringLiteral("Timed out after 8s while starting capture."));
        // 8,900 ms is shown as 8s: the seconds are truncated, not rounded.
        QCOMPARE(timeoutMessage(8'900ms, QStringLiteral("starting capture")), QStringLiteral("Timed out after 8s while starting capture."));
    }

    void refusesASecondStartAndAStopWhenIdle()
    {
        Recorder recorder = makeRecorder();
        QCOMPARE(failureOf(recorder.stop()), QStringLiteral("Not recording."));

        // While the call sound is still starting.
        m_server->script(CaptureSource::callSound, {FakeAudioServer::Answer::none, {}});
        // With Answer::none the call sound never answers by itself, so this start stays pending;
        // its task is kept and awaited only after answerStarted completes it.
        auto firstStart = recorder.start(false);
        QCOMPARE(failureOf(recorder.start(false)), QStringLiteral("Already recording."));
        callSound()->answerStarted();
        QCOMPARE(failureOf(std::move(firstStart)), std::nullopt);

        // While recording: the running recording goes on untouched.
        QCOMPARE(failureOf(recorder.start(true)), QStringLiteral("Already recording."));
        // The refused start opened no second call-sound capture.
        QCOMPARE(m_server->captures(CaptureSource::callSound).size(), 1);
        QVERIFY(callSound()->isRunning());
        callSound()->deliver(sineSignal(callFormat, 4'800, 440, 0.5).block());
        QCOMPARE(failureOf(recorder.stop()), std::nullopt);
        // A recorder that has stopped answers a further stop as if it had never started.
        QCOMPARE(failureOf(recorder.stop()), QStringLiteral("Not recording."));
    }

    // The header of an empty track file; data frames add four bytes each.
    void decidesOnTheTrackFileSizes()
    {
        // Track frames are float32 mono, 4 bytes each, so a file of H header bytes holding n
        // frames is H + 4n bytes; framesUpTo1024 is the largest n with H + 4n no more than 1,024.
        const qint64 headerBytes = emptyTrackFileSize();
        const qint64 framesUpTo1024 = (1024 - headerBytes) / 4;  // the largest file of no more than 1,024 bytes
        const qint64 framesBeyond1024 = framesUpTo1024 + 1;     // the smallest larger one

        struct Case {
            qint64 systemFrames;
            qint64 micFrames;
            std::optional<QString> error;
            bool keepsMic;
        };
        const QString noCallSound = QStringLiteral("Recording produced no audio: no call sound reached the default output's monitor.");
        // A call track of no more than 1,024 bytes fails the stop with no call sound whatever the
        // microphone holds; a larger call track succeeds, and the microphone track is reported
        // only when it too is larger than 1,024 bytes.
        const Case cases[] = {
            {framesUpTo1024, framesBeyond1024, noCallSound, false},
            {0, framesBeyond1024, noCallSound, false},
            {framesBeyond1024, framesUpTo1024, std::nullopt, false},
            {framesBeyond1024, framesBeyond1024, std::nullopt, true},
        };
        for (const Case &test : cases) {
            init();
            Recorder recorder = makeRecorder();
            QCOMPARE(failureOf(recorder.start(true)), std::nullopt);
            // The call capture is given the 16 kHz mono format here, so the frames delivered set
            // the file size directly.
            callSound()->deliver(constantSignal(micFormat, test.systemFrames, 0.5).block());
            microphone()->deliver(constantSignal(micFormat, test.micFrames, 0.5).block());
            const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
            // A success is expected to carry an empty error string, so value_or(QString()) gives
            // the expected error for every case.
            QCOMPARE(stopped.error, test.error.value_or(QString()));
            if (stopped.value) {
                QCOMPARE(stopped.value->micURL.has_value(), test.keepsMic);
                // A microphone file too small to keep still reports what its writer counted.
                QCOMPARE(stopped.value->micFrames, test.micFrames);
                QCOMPARE(stopped.value->micPeak, 0.5f);
            }
            QVERIFY(!recorder.isRecording());
            // The recorder never deletes a track file.
            QVERIFY(QFileInfo::exists(m_folder->filePath(QStringLiteral("system_1718000000.wav"))));
            QVERIFY(QFileInfo::exists(m_folder->filePath(QStringLiteral("mic_1718000000.wav"))));
        }
    }

    // The log shows the microphone's report as one of ours, and the call-sound capture's as it
    // stands, without the prefix.
    void reportsACaptureThatEndedByItself()
    {
        // The log format is switched and the handler installed only after the recording is
        // running, so only the two failure reports are collected.
        Recorder recorder = makeRecorder();
        QCOMPARE(failureOf(recorder.start(true)), std::nullopt);
        callSound()->deliver(sineSignal(callFormat, 48'000, 440, 0.5).block());
        useQuorvellaLogFormat();
        shownLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectShown);
        callSound()->answerFailed({CaptureFailure::Reason::other, QStringLiteral("Entity killed")});
        microphone()->answerFailed({CaptureFailure::Reason::other, QStringLiteral("Connection terminated")});
        // The previous handler is restored before comparing, so a failing comparison is reported
        // through it as usual.
        qInstallMessageHandler(previous);
        QCOMPARE(shownLines, (QStringList{QStringLiteral("SystemAudioCapture stopped with error: Entity killed"),
                                          QStringLiteral("[Quorvella] MicCapture stopped with error: Connection terminated")}));

        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        QCOMPARE(result.systemInterruption, QStringLiteral("Entity killed"));
        QCOMPARE(result.micInterruption, QStringLiteral("Connection terminated"));
        // The second of call sound delivered before the failure is still counted in the result.
        QCOMPARE(result.systemFrames, 16'000 - 19);
    }

    // A full disk ends the track where writing failed; the file keeps what was written.
    void reportsATrackThatCouldNotBeWritten()
    {
        Recorder recorder = makeRecorder();
        QCOMPARE(failureOf(recorder.start(false)), std::nullopt);
        // 4,800 frames at 48 kHz is a tenth of a second, 1,600 frames once resampled to the
        // track's rate.
        const TestSignal tenthOfASecond = sineSignal(callFormat, 4'800, 440, 0.5);
        callSound()->deliver(tenthOfASecond.block());
        // The first block is written in full before the limit is set, so the track ends with more
        // frames than this.
        const qint64 framesBeforeTheLimit = 1'600 - 19; // the resampler holds back its filter's delay
        {
            // Writes are capped at 16 KiB while this object lives; at 4 bytes a frame that is
            // under 4,096 frames, header included.
            const FileSizeLimit limit(16 * 1024);
            QTest::ignoreMessage(QtWarningMsg,
                                 "SystemAudioCapture stopped with error: Could not write the track file: File too large");
            for (int i = 0; i < 10; ++i)
                callSound()->deliver(tenthOfASecond.block());
        }
        // Delivered after the limit is gone, yet the interrupted track takes no more frames.
        callSound()->deliver(tenthOfASecond.block());

        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        QCOMPARE(result.systemInterruption, QStringLiteral("Could not write the track file: File too large"));
        QVERIFY2(result.systemFrames > framesBeforeTheLimit && result.systemFrames < 16 * 1024 / 4,
                 qPrintable(QString::number(result.systemFrames)));
        // Nothing after the failure was written, and the header describes what was.
        const TrackFile track = readTrackFile(result.systemURL);
        QVERIFY(track.isFloatWave);
        // The file can hold at least the frames reported, and it never grows past the limit.
        QVERIFY(qint64(track.samples.size()) >= result.systemFrames);
        QVERIFY(QFileInfo(result.systemURL).size() <= 16 * 1024);
    }

    // A disk full from the start leaves an empty call track: the stop says why, not "no sound".
    void namesWhyTheCallTrackIsEmpty()
    {
        Recorder recorder = makeRecorder();
        QCOMPARE(failureOf(recorder.start(false)), std::nullopt);
        {
            // A 1,024-byte cap makes the very first write fail, so the call track stays empty.
            const FileSizeLimit limit(1024);
            QTest::ignoreMessage(QtWarningMsg,
                                 "SystemAudioCapture stopped with error: Could not write the track file: File too large");
            callSound()->deliver(sineSignal(callFormat, 4'800, 440, 0.5).block());
        }
        // The stop names the write failure that emptied the track rather than the no-call-sound
        // message.
        QCOMPARE(failureOf(recorder.stop()),
                 QStringLiteral("Recording produced no audio: Could not write the track file: File too large"));
    }

    // Audio keeps arriving on another thread while the recording stops and its writers go.
    void noAudioReachesAStoppedCapture()
    {
        Recorder recorder = makeRecorder();
        QCOMPARE(failureOf(recorder.start(true)), std::nullopt);
        const std::shared_ptr<FakeCapture> call = callSound();
        const std::shared_ptr<FakeCapture> mic = microphone();
        // 960 frames at 48 kHz are 20 ms of sound per block.
        const TestSignal signal = sineSignal(callFormat, 960, 440, 0.5);
        std::atomic<bool> running = true;
        std::thread audioThread([&] {
            while (running) {
                call->deliver(signal.block());
                mic->deliver(signal.block());
            }
        });
        // Waits until the recording has taken some audio, so the stop happens mid-stream.
        while (call->deliveredBlocks() < 20)
            std::this_thread::yield();
        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        // Taken right after the stop returns: no block may be delivered after this, even though
        // the thread keeps trying for another 20 ms.
        const qint64 delivered = call->deliveredBlocks();
        std::this_thread::sleep_for(20ms);
        running = false;
        audioThread.join();

        QCOMPARE(call->deliveredBlocks(), delivered);
        QVERIFY(result.systemFrames > 0);
        // The file holds exactly the frames reported, so the writer closed cleanly while audio was
        // still arriving.
        QCOMPARE(qint64(readTrackFile(result.systemURL).samples.size()), result.systemFrames);
    }

    void keepsTrackFilesInAPrivateFolder()
    {
        // By default in the user's own cache folder, not under a shared name in /tmp.
        QCOMPARE(defaultTrackFolder(), QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                           + QStringLiteral("/quorvella/recordings"));

        const QString folder = m_folder->filePath(QStringLiteral("tracks"));
        // The tracks folder does not exist yet; the recorder creates it.
        RecorderOptions options{folder, [this] { return m_now; }, 10s};
        Recorder recorder(*m_server, options);
        QCOMPARE(failureOf(recorder.start(false)), std::nullopt);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
        // The folder is made readable by its owner only, and the track file at 583 likewise.
        QCOMPARE(status.st_mode & 0777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/system_1718000000.wav")).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
        callSound()->deliver(sineSignal(callFormat, 4'800, 440, 0.5).block());
        QCOMPARE(failureOf(recorder.stop()), std::nullopt);
        const QByteArray firstTrack = contentsOf(folder + QStringLiteral("/system_1718000000.wav"));

        // Later recordings in the same second, whose tracks were kept, take the next free pair
        // of names, both tracks with one number, and never write through a link at a name.
        const QString elsewhere = m_folder->filePath(QStringLiteral("elsewhere.wav"));
        // Only the microphone name with -3 is taken, by a link; since both tracks share one
        // number, the second recording gets -2 and the third skips to -4.
        QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/mic_1718000000-3.wav")));
        for (const char *number : {"-2", "-4"}) {
            QCOMPARE(failureOf(recorder.start(true)), std::nullopt);
            callSound()->deliver(sineSignal(callFormat, 9'600, 440, 0.5).block());
            microphone()->deliver(constantSignal(micFormat, 8'000, 0.25).block());
            const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
            QVERIFY2(stopped.value, qPrintable(stopped.error));
            QCOMPARE(stopped.value->systemURL, folder + QStringLiteral("/system_1718000000%1.wav").arg(number));
            QCOMPARE(stopped.value->micURL, folder + QStringLiteral("/mic_1718000000%1.wav").arg(number));
        }
        QCOMPARE(contentsOf(folder + QStringLiteral("/system_1718000000.wav")), firstTrack);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/system_1718000000-2.wav")));
        // The link's target was never created, so nothing was written through it.
        QVERIFY(!QFileInfo::exists(elsewhere));

        // A folder that is a link is refused; the link's target is left alone.
        const QString linked = m_folder->filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(folder, linked));
        // The clock is five seconds on, so writing through the link would have produced
        // system_1718000005.wav in the real folder.
        Recorder linkedRecorder(*m_server, RecorderOptions{linked, [this] { return m_now + 5s; }, 10s});
        QVERIFY(failureOf(linkedRecorder.start(false)).value_or(QString()).startsWith(QStringLiteral("Cannot use the recordings folder")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/system_1718000005.wav")));
    }

    // A recording the process did not live to stop (a crash, a kill): each track is a valid
    // file up to its last header update while it is written, and the next start names both
    // tracks once, deleting nothing.
    void aRecordingCutByACrashIsKeptAndToldOnce()
    {
        const QString system = m_folder->filePath(QStringLiteral("system_1718000000.wav"));
        const QString mic = m_folder->filePath(QStringLiteral("mic_1718000000.wav"));
        {
            Recorder recorder = makeRecorder();
            QCOMPARE(failureOf(recorder.start(true)), std::nullopt);
            // Three seconds in blocks of half a second, as a capture delivers them.
            const TestSignal call = sineSignal(callFormat, 3 * 48'000, 440, 0.5);
            const TestSignal voice = constantSignal(micFormat, 3 * 16'000, 0.25);
            for (int block = 0; block < 6; ++block) {
                // Each block holds half a second: 24,000 call frames at 48 kHz and 8,000
                // microphone frames at 16 kHz.
                callSound()->deliver(call.block(block * 24'000, 24'000));
                microphone()->deliver(voice.block(block * 8'000, 8'000));
            }
            // Read as another program would, the files already say they hold their first seconds.
            QVERIFY(readTrackFile(system).samples.size() >= 16'000);
            // After three seconds delivered, the microphone file's header accounts for exactly
            // two.
            QCOMPARE(readTrackFile(mic).samples.size(), size_t(2 * 16'000));
        } // gone without a stop
        Recorder next = makeRecorder();
        // The recorder leaving scope without a stop leaves both tracks unfinished; the next
        // recorder lists them once.
        QCOMPARE(next.takeUnfinishedTracks(), QStringList({system, mic}));
        QCOMPARE(next.takeUnfinishedTracks(), QStringList()); // told once
        QVERIFY(QFileInfo::exists(system) && QFileInfo::exists(mic));

        // A recording that was stopped leaves nothing to tell.
        m_now += 5s;
        QCOMPARE(failureOf(next.start(false)), std::nullopt);
        callSound()->deliver(sineSignal(callFormat, 48'000, 440, 0.5).block());
        QCOMPARE(failureOf(next.stop()), std::nullopt);
        QCOMPARE(makeRecorder().takeUnfinishedTracks(), QStringList());
    }

private:
    // The time-out is short only where a test waits for it to run out.
    Recorder makeRecorder(std::chrono::milliseconds startTimeout = 10s)
    {
        // The clock lambda reads m_now each time it is called, so changes a test makes to m_now
        // after construction still take effect.
        return Recorder(*m_server, RecorderOptions{m_folder->path(), [this] { return m_now; }, startTimeout});
    }
    static std::chrono::milliseconds timeoutFor(const FakeAudioServer::Script &script)
    {
        // Only a start that never answers waits out its time-out, so those cases get 50 ms; all
        // others keep 10 s.
        return script.answer == FakeAudioServer::Answer::none ? 50ms : 10s;
    }
    // The capture most recently opened for the source, or null when none was opened, as the checks
    // after a microphone-less start rely on.
    std::shared_ptr<FakeCapture> callSound() const { return m_server->latest(CaptureSource::callSound); }
    std::shared_ptr<FakeCapture> microphone() const { return m_server->latest(CaptureSource::microphone); }

    static QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    qint64 emptyTrackFileSize()
    {
        const QString path = m_folder->filePath(QStringLiteral("empty.wav"));
        {
            // A writer opened and closed without frames leaves a file holding only the header,
            // whose size is returned.
            AudioFileWriter writer(path);
        }
        return QFileInfo(path).size();
    }

    // Held in optionals so init can replace the folder and the server with fresh ones before each
    // test.
    std::optional<QTemporaryDir> m_folder;
    std::optional<FakeAudioServer> m_server;
    WallTime m_now;
};

QTEST_GUILESS_MAIN(RecorderTest)
#include "tst_recorder.moc"
