#pragma once

// Whether the sound server can give us the two tracks of a recording: the call sound (a default
// output whose monitor we can record) and the microphone (a default input that is not a monitor).
// No grant is needed on this desktop; a missing device is the only thing that stops a capture.
class CaptureAvailability {
public:
    virtual ~CaptureAvailability() = default;
    virtual bool callSoundAvailable() = 0;
    virtual bool microphoneAvailable() = 0;
};
