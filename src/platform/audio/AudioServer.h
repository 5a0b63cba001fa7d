#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

// The sound server as the recorder sees it: it opens capture streams of the call sound
// (everything the computer plays) and of the microphone, and hands their audio to a handler.

enum class SampleType { float32, int16, int32 };

// The format of captured audio; samples are always interleaved, in the machine's byte order.
struct AudioFormat {
    double sampleRate = 0; // frames per second
    int channels = 0;
    SampleType sampleType = SampleType::float32;

    friend bool operator==(const AudioFormat &, const AudioFormat &) = default;
};

// One block of captured frames; `data` is valid only during the call that hands it over.
struct AudioBlock {
    AudioFormat format;
    const void *data = nullptr;
    qint64 frames = 0;
};

enum class CaptureSource {
    callSound,  // the monitor of the default output, as 48 kHz stereo float
    microphone, // the default input, in its own format
};

struct CaptureFailure {
    enum class Reason {
        noDevice, // there is no such device: no default output, or no input that is a real microphone
        refused,  // the server denied this program access, or refused its connection
        disconnected, // the device went away while the stream ran (a microphone unplugged)
        other,    // anything else: the server failed, or ended the stream
    };
    Reason reason = Reason::other;
    QString description; // the server's own words, for logs and error messages
};

// Receives the answers of one capture stream. The calls come one after the other from the
// server's own thread (a failure may also be reported from inside `openCapture`), and none comes
// after `CaptureStream::stop` has returned. A handler must not call `stop` from inside them.
class CaptureHandler {
public:
    // The stream runs; audio follows. Called at most once.
    virtual void captureStarted() = 0;
    // Before `captureStarted`: the stream could not be started. After it: the stream ended by
    // itself. Called at most once, and nothing follows it.
    virtual void captureFailed(const CaptureFailure &failure) = 0;
    // Audio of the running stream, in arrival order.
    virtual void captureAudio(const AudioBlock &block) = 0;

protected:
    ~CaptureHandler() = default;
};

class CaptureStream {
public:
    // Stops the stream when it has not been stopped yet.
    virtual ~CaptureStream() = default;
    // Ends the stream, whatever its state; idempotent. After it returns the handler is never
    // called again. Must not be called on the server's thread.
    virtual void stop() = 0;
};

class AudioServer {
public:
    virtual ~AudioServer() = default;
    // Begins to open a capture stream; the answer comes later through `handler`, which must
    // outlive the stream. Never throws.
    virtual std::unique_ptr<CaptureStream> openCapture(CaptureSource source, CaptureHandler &handler) = 0;
};
