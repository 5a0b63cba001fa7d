#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// One segment as the speech engine recognized it; times in seconds from the start of the file.
struct RecognizedSegment {
    double start = 0;
    QString text;
    float avgLogProb = 0;
    float noSpeechProb = 0;
};

// What differs between the two tracks' decoding; every other option is the same for both
// (see WhisperSpeechEngine for the full set).
struct TrackDecoding {
    std::optional<QString> language; // forced language code; none: detected
    std::optional<bool> detectLanguage; // none: the engine's default

    friend bool operator==(const TrackDecoding &, const TrackDecoding &) = default;
};

// Ends a transcription whose stop was requested; there is nothing to tell the user.
class TranscriptionCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "transcription cancelled"; }
};

// A loaded speech model. `transcribe` blocks and is run on a worker thread, one call at a
// time; `completedFraction` may be read from any thread while it runs.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // The results of one audio file, each with its segments. Throws AppError with the engine's
    // own words on failure, and TranscriptionCancelled once `stop` is requested: the engine
    // stops at its next decoding step rather than at the end of the file.
    virtual QList<QList<RecognizedSegment>> transcribe(const QString &audioFile, const TrackDecoding &decoding,
                                                       std::stop_token stop) = 0;
    virtual double completedFraction() const = 0;
};

// How the service asks for an engine.
struct SpeechEngineConfig {
    QString modelName;                  // the variant
    QString downloadBase;               // the model-hub download folder
    std::optional<QString> modelFolder; // a complete variant folder to load; none: download first
    bool download = false;
    std::stop_token stop = {};          // requested when the load is no longer wanted: a download stops

    // The stop token is how a load is ended, not what it loads.
    friend bool operator==(const SpeechEngineConfig &a, const SpeechEngineConfig &b)
    {
        return a.modelName == b.modelName && a.downloadBase == b.downloadBase && a.modelFolder == b.modelFolder
            && a.download == b.download;
    }
};

// A download's completed fraction of bytes, 0 to 1, reported on the main thread.
using DownloadProgress = std::function<void(double)>;

// Creates engines: loads a variant folder, or downloads the variant into it and then loads it.
class SpeechEngineLoader {
public:
    virtual ~SpeechEngineLoader() = default;
    // Throws AppError (or the downloader's or the engine's error) on failure.
    virtual QCoro::Task<std::shared_ptr<SpeechEngine>> load(SpeechEngineConfig config, DownloadProgress progress) = 0;
    // For a variant folder that passed the completeness test but failed to load: checks it
    // against what it was made from and, when it is damaged, fetches it again. Gives whether it
    // fetched anything. Throws the downloader's error.
    virtual QCoro::Task<bool> repair(QString model, QString downloadBase, DownloadProgress progress)
    {
        Q_UNUSED(model) Q_UNUSED(downloadBase) Q_UNUSED(progress)
        co_return false;
    }
};
