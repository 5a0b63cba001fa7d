#pragma once

#include "RecordingResult.h"
#include "Transcript.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stop_token>

// The speech model and the transcription of a finished recording, as the coordinator drives
// them; the tests put a fake in its place.
class SpeechTranscriber {
public:
    virtual ~SpeechTranscriber() = default;
    virtual bool isModelReady() const = 0;
    // Throws AppError when the model cannot be loaded.
    virtual QCoro::Task<> prepare(QString model) = 0;
    // Throws AppError when the tracks cannot be transcribed, and TranscriptionCancelled
    // once `stop` is requested; then the tracks are kept and no transcript file is written.
    virtual QCoro::Task<Transcript> transcribe(RecordingResult recording, QString model, QString userLanguage,
                                               std::optional<QString> saveFolder, std::stop_token stop) = 0;
};
