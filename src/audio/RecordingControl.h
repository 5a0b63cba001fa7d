#pragma once

#include "RecordingResult.h"

#include <QCoro/QCoroTask>
#include <QStringList>

// The two-track recorder as the coordinator drives it; the tests put a fake in its place.
class RecordingControl {
public:
    virtual ~RecordingControl() = default;
    // Throws AppError when the call sound cannot be recorded.
    virtual QCoro::Task<> start(bool includeMic) = 0;
    // Throws AppError when not recording or when the call track holds no audio.
    virtual QCoro::Task<RecordingResult> stop() = 0;
    // The kept tracks of a recording that the last run did not live to stop, given once.
    virtual QStringList takeUnfinishedTracks() { return {}; }
};
