#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

struct pa_simple;

// Devices of the test session's sound server (scripts/test-session): a null sink as the default
// output, and a microphone that hears whatever is played into a second null sink.
inline constexpr const char *callSink = "quorvella_test_call";
inline constexpr const char *micFeedSink = "quorvella_test_mic_feed";
inline constexpr const char *micSource = "quorvella_test_mic";

// Runs `pactl` with `arguments` on the session's server; gives its output, trimmed. `ok`, when
// given, tells whether pactl ran and succeeded (a server that cannot be reached fails it).
QString pactl(const QStringList &arguments, bool *ok = nullptr);

// Plays a sine at 440 Hz into `sink` and waits until it has been played.
bool playTone(const char *sink, int channels, std::chrono::milliseconds length, double amplitude = 0.5);

// A recording stream on the session's default microphone while it lives, as another program's.
class MicrophoneRecording {
public:
    MicrophoneRecording();
    ~MicrophoneRecording();
    MicrophoneRecording(const MicrophoneRecording &) = delete;
    MicrophoneRecording &operator=(const MicrophoneRecording &) = delete;

    // The stream runs on the server: the connection was made and the stream created.
    bool isRecording() const { return m_stream != nullptr; }

private:
    pa_simple *m_stream = nullptr;
};

// The test session starts this sound server; elsewhere (a developer's desktop) the tests would
// play tones into the real speakers, so they do not run there. For a test's initTestCase.
#define QUORVELLA_REQUIRE_TEST_PULSE()                                                  \
    do {                                                                                \
        if (qEnvironmentVariableIsEmpty("QUORVELLA_TEST_PULSE")) {                      \
            if (!qEnvironmentVariableIsEmpty("CI"))                                     \
                QFAIL("The test session's PulseAudio server is not running.");          \
            QSKIP("Needs the PulseAudio server of scripts/test-session.");              \
        }                                                                               \
    } while (false)
