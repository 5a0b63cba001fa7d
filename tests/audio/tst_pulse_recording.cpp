#include "AppError.h"
#include "TaskOutcome.h"
#include "PulseAudioServer.h"
#include "Recorder.h"
#include "PulseTestSession.h"
#include "TrackFiles.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Whether a track's peak is that of a tone of `amplitude`. A glitch of a busy machine (a jump
// in the played or recorded wave) rings through the resampler's filter and overshoots by up to
// about 9 % of the jump, which is at most twice the amplitude.
bool isToneLevel(float peak, double amplitude)
{
    return peak > amplitude - 0.02 && peak < amplitude * 1.18 + 0.02;
}

// Whether a stream records from the monitor of `sink`.
bool recordsFromMonitorOf(const char *sink)
{
    const QString monitor = QLatin1String(sink) + QStringLiteral(".monitor");
    QString monitorIndex;
    for (const QString &line : pactl({QStringLiteral("list"), QStringLiteral("sources"), QStringLiteral("short")}).split(u'\n')) {
        const QStringList columns = line.split(u'\t');
        if (columns.size() > 1 && columns[1] == monitor)
            monitorIndex = columns[0];
    }
    for (const QString &line : pactl({QStringLiteral("list"), QStringLiteral("source-outputs"), QStringLiteral("short")}).split(u'\n')) {
        const QStringList columns = line.split(u'\t');
        if (!monitorIndex.isEmpty() && columns.size() > 1 && columns[1] == monitorIndex)
            return true;
    }
    return false;
}

// A null sink of the test's own, the default output while it lives, as a headset would be.
class Headset {
public:
    Headset()
    {
        m_module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=") + QLatin1String(name), QStringLiteral("norewinds=1")});
        pactl({QStringLiteral("set-default-sink"), QLatin1String(name)});
    }
    ~Headset()
    {
        pactl({QStringLiteral("set-default-sink"), QLatin1String(callSink)});
        unplug();
    }
    bool isPlugged() const { return !m_module.isEmpty(); }
    void unplug()
    {
        if (!m_module.isEmpty())
            pactl({QStringLiteral("unload-module"), std::exchange(m_module, QString())});
    }

    static constexpr const char *name = "quorvella_test_headset";

private:
    QString m_module;
};

} // namespace

class PulseRecordingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QUORVELLA_REQUIRE_TEST_PULSE();
        QVERIFY2(pactl({QStringLiteral("info")}).contains(QLatin1String(callSink)), "Cannot reach the test session's PulseAudio server.");
    }

    void init()
    {
        m_folder.emplace();
        QVERIFY(m_folder->isValid());
    }

    void recordsWhatThePeerPlays()
    {
        Recorder recorder(m_server, RecorderOptions{m_folder->path()});
        QCOMPARE(failureOf(recorder.start(false)), std::nullopt);
        QElapsedTimer recording;
        recording.start();
        QVERIFY(playTone(callSink, 2, 1000ms));
        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        const double recordedSeconds = double(recording.elapsed()) / 1000;

        // The whole tone, and no more than the time the recording ran.
        QVERIFY2(result.systemFrames >= 16'000 * 0.95, qPrintable(QString::number(result.systemFrames)));
        QVERIFY2(result.systemFrames <= 16'000 * (recordedSeconds + 0.25), qPrintable(QString::number(result.systemFrames)));
        QVERIFY2(isToneLevel(result.systemPeak, 0.5), qPrintable(QString::number(result.systemPeak)));
        QCOMPARE(result.systemInterruption, std::nullopt);

        const TrackFile track = readTrackFile(result.systemURL);
        QVERIFY(track.isFloatWave);
        QCOMPARE(track.sampleRate, 16'000);
        QCOMPARE(track.channels, 1);
        QCOMPARE(qint64(track.samples.size()), result.systemFrames);
    }

    void recordsTheMicrophone()
    {
        Recorder recorder(m_server, RecorderOptions{m_folder->path()});
        QCOMPARE(failureOf(recorder.start(true)), std::nullopt);
        QVERIFY(playTone(micFeedSink, 1, 1000ms));
        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;

        QVERIFY(result.micURL);
        QVERIFY2(result.micFrames >= 16'000 * 0.95, qPrintable(QString::number(result.micFrames)));
        QVERIFY2(isToneLevel(result.micPeak, 0.5), qPrintable(QString::number(result.micPeak)));
        // Nothing was played to the peer: the call track holds silence.
        QCOMPARE(result.systemPeak, 0.0f);
        const TrackFile track = readTrackFile(*result.micURL);
        QVERIFY(track.isFloatWave);
        QCOMPARE(track.sampleRate, 16'000);
        QCOMPARE(qint64(track.samples.size()), result.micFrames);
    }

    // A machine without a microphone offers an output's monitor as its input: that would
    // record the call a second time as the user.
    void refusesAMonitorAsTheMicrophone()
    {
        const QString monitor = QLatin1String(callSink) + QStringLiteral(".monitor");
        pactl({QStringLiteral("set-default-source"), monitor});
        Recorder recorder(m_server, RecorderOptions{m_folder->path()});
        QTest::ignoreMessage(QtWarningMsg, "Mic capture failed, continuing system-only: No microphone input available.");
        const auto started = failureOf(recorder.start(true));
        pactl({QStringLiteral("set-default-source"), QLatin1String(micSource)});
        QCOMPARE(started, std::nullopt);
        QVERIFY(playTone(callSink, 2, 200ms));
        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        QCOMPARE(result.micURL, std::nullopt);
    }

    // A headset connected during the call becomes the default output: the same track goes on
    // with its sound.
    void followsANewDefaultOutput()
    {
        Recorder recorder(m_server, RecorderOptions{m_folder->path()});
        QCOMPARE(failureOf(recorder.start(false)), std::nullopt);
        QVERIFY(playTone(callSink, 2, 300ms, 0.3));

        QTest::ignoreMessage(QtInfoMsg, "SystemAudioCapture: the default output is now quorvella_test_headset; recording its sound");
        Headset headset;
        QVERIFY(headset.isPlugged());
        QTRY_VERIFY(recordsFromMonitorOf(Headset::name));
        QVERIFY(playTone(Headset::name, 2, 300ms, 0.6));

        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        const RecordingResult &result = *stopped.value;
        QCOMPARE(result.systemInterruption, std::nullopt);
        QVERIFY2(isToneLevel(result.systemPeak, 0.6), qPrintable(QString::number(result.systemPeak)));
        QVERIFY2(result.systemFrames >= 16'000 * 0.6 * 0.95, qPrintable(QString::number(result.systemFrames)));
    }

    // When the output goes away mid-call (a headset unplugged), the call track ends there and
    // says so; it is never moved to another device such as the microphone.
    void reportsAnOutputThatWentAway()
    {
        Headset headset;
        QVERIFY(headset.isPlugged());
        Recorder recorder(m_server, RecorderOptions{m_folder->path()});
        QCOMPARE(failureOf(recorder.start(false)), std::nullopt);
        QVERIFY(playTone(Headset::name, 2, 300ms, 0.3));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SystemAudioCapture stopped with error: .+")));
        headset.unplug();
        QTest::qWait(300);
        QVERIFY(playTone(micFeedSink, 1, 300ms, 0.8));

        const Outcome<RecordingResult> stopped = outcomeOf(recorder.stop());
        QVERIFY2(stopped.value, qPrintable(stopped.error));
        QVERIFY(stopped.value->systemInterruption);
        QVERIFY(stopped.value->systemFrames > 0);
        // The microphone's tone never reached the call track.
        QVERIFY2(isToneLevel(stopped.value->systemPeak, 0.3), qPrintable(QString::number(stopped.value->systemPeak)));
    }

    void failsWithoutASoundServer()
    {
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_folder->filePath(QStringLiteral("no-server"))));
        Recorder recorder(m_server, RecorderOptions{m_folder->path()});
        const auto started = failureOf(recorder.start(true));
        if (server.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", server);
        QVERIFY(started);
        QVERIFY2(started->startsWith(QStringLiteral("Could not capture the call sound: ")), qPrintable(*started));
        QVERIFY(!recorder.isRecording());
    }

private:
    PulseAudioServer m_server;
    std::optional<QTemporaryDir> m_folder;
};

QTEST_GUILESS_MAIN(PulseRecordingTest)
#include "tst_pulse_recording.moc"
