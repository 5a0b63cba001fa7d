#include "PulseTestSession.h"

#include "TrackFiles.h"

#include <QProcess>
#include <pulse/simple.h>

QString pactl(const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForFinished();
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool playTone(const char *sink, int channels, std::chrono::milliseconds length, double amplitude)
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48'000, uint8_t(channels)};
    int error = 0;
    pa_simple *player = pa_simple_new(nullptr, "Quorvella tests", PA_STREAM_PLAYBACK, sink, "tone", &spec, nullptr, nullptr, &error);
    if (!player)
        return false;
    const TestSignal tone = sineSignal({48'000, channels, SampleType::float32}, 48 * length.count(), 440, amplitude);
    const bool played = pa_simple_write(player, tone.bytes.data(), tone.bytes.size(), &error) == 0
                        && pa_simple_drain(player, &error) == 0;
    pa_simple_free(player);
    return played;
}

MicrophoneRecording::MicrophoneRecording()
{
    // Returns once the server has created the stream; nothing reads it, the server drops what overflows.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16'000, 1};
    int error = 0;
    m_stream = pa_simple_new(nullptr, "Quorvella tests", PA_STREAM_RECORD, nullptr, "microphone", &spec, nullptr,
                             nullptr, &error);
}

MicrophoneRecording::~MicrophoneRecording()
{
    if (m_stream)
        pa_simple_free(m_stream);
}
