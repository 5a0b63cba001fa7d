#pragma once

#include "AudioServer.h"

// The sound server through libpulse, which speaks to PulseAudio and to PipeWire's pulse server.
// Each capture stream has its own connection and its own thread (a threaded main loop), on which
// its handler is called. The call sound is the default output's monitor; the microphone is the
// default input, unless that input is itself a monitor (a machine without a microphone).
// The call sound follows the server's default output when it changes (a headset connected
// during a call) and logs the switch. Otherwise streams never follow a device elsewhere: when
// their device goes away they end with a failure, so the call track never silently becomes a
// recording of the microphone.
class PulseAudioServer final : public AudioServer {
public:
    std::unique_ptr<CaptureStream> openCapture(CaptureSource source, CaptureHandler &handler) override;
};
