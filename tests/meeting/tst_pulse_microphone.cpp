#include "PulseMicrophoneActivity.h"
#include "PulseTestSession.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// Runs against the session's PulseAudio server: another program's recording stream on
// the default source must show as a busy microphone, one on a monitor must not.
namespace {

// `parec` records from `device` until it is killed.
bool startRecording(QProcess &recorder, const QString &device)
{
    recorder.setStandardOutputFile(QProcess::nullDevice());
    recorder.start(QStringLiteral("parec"), {QStringLiteral("--device=") + device});
    return recorder.waitForStarted();
}

int recordingStreams()
{
    return pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .size();
}

} // namespace

class TestPulseMicrophone : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        bool reachable = false;
        pactl({QStringLiteral("info")}, &reachable);
        if (!reachable) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("No PulseAudio server is reachable, and CI needs this test to run.");
            QSKIP("No PulseAudio server is reachable (start one, or run the tests through scripts/test).");
        }
        // A server with only a null sink has that sink's monitor as its default source,
        // which is no microphone: give it one for the length of the test.
        m_previousSource = pactl({QStringLiteral("get-default-source")});
        if (m_previousSource.endsWith(QLatin1String(".monitor"))) {
            bool loaded = false;
            m_module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                              QStringLiteral("source_name=quorvella_meeting_test_mic")},
                             &loaded);
            QVERIFY2(loaded, "module-null-source could not be loaded");
            pactl({QStringLiteral("set-default-source"), QStringLiteral("quorvella_meeting_test_mic")});
        }
    }

    void cleanupTestCase()
    {
        if (m_module.isEmpty())
            return;
        pactl({QStringLiteral("set-default-source"), m_previousSource});
        pactl({QStringLiteral("unload-module"), m_module});
    }

    void followsRecordingStreamsOnTheDefaultSource()
    {
        PulseMicrophoneActivity microphone;
        QSignalSpy changes(&microphone, &MicrophoneActivity::changed);
        const int before = recordingStreams();

        QProcess monitorRecorder;
        QVERIFY(startRecording(monitorRecorder, QStringLiteral("@DEFAULT_MONITOR@")));
        QTRY_COMPARE(recordingStreams(), before + 1);
        QTest::qWait(300); // time for the server's change event to reach the watcher
        QVERIFY(!microphone.inUse());

        QProcess micRecorder;
        QVERIFY(startRecording(micRecorder, QStringLiteral("@DEFAULT_SOURCE@")));
        QTRY_VERIFY(microphone.inUse());
        // The notice is queued to this thread after the state is set: wait for it too.
        QTRY_VERIFY(!changes.isEmpty());

        micRecorder.kill();
        micRecorder.waitForFinished();
        QTRY_VERIFY(!microphone.inUse());

        monitorRecorder.kill();
        monitorRecorder.waitForFinished();
    }

private:
    QString m_previousSource;
    QString m_module;
};

QTEST_GUILESS_MAIN(TestPulseMicrophone)
#include "tst_pulse_microphone.moc"
