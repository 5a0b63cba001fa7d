#pragma once

#include "RecordingResult.h"
#include "SharedModelLoad.h"
#include "SpeechEngine.h"
#include "SpeechTranscriber.h"
#include "Transcript.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <stop_token>

// Turns recorded tracks into a transcript on this computer: loads one Whisper model
// variant (from its folder, or through a one-time download), transcribes the call and
// microphone tracks, filters and merges their segments, writes the transcript's text
// file and deletes the track files. Publishes a status line and a progress value.
// Main thread only; the engine works on a worker thread while the calls wait.
class TranscriptionService : public QObject, public SpeechTranscriber {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isModelReady READ isModelReady NOTIFY isModelReadyChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)

public:
    // `loader` must outlive the service. `downloadBase` is the model-hub download folder;
    // `defaultTranscriptsFolder` is used when a transcription names no folder;
    // `preferredLanguages` are the user's interface languages, most preferred first.
    TranscriptionService(SpeechEngineLoader &loader, QString downloadBase, QString defaultTranscriptsFolder,
                         QStringList preferredLanguages, QObject *parent = nullptr);
    ~TranscriptionService() override;

    QString status() const { return m_status; }
    bool isModelReady() const override { return m_isModelReady; }
    double progress() const { return m_progress; }
    // The last variant asked for could not be loaded; `status` then says why.
    bool loadFailed() const { return m_loadFailed; }

    // Makes `model` the loaded variant. Throws the loader's error; overlapping calls for the
    // same variant share one download and load. A failure of the variant asked for last
    // shows as `loadFailed` with the reason in `status`, until the next call.
    QCoro::Task<> prepare(QString model) override;
    // Transcribes a finished recording into one transcript, saved as a text file into
    // `saveFolder` (or the default folder). Throws AppError "Whisper model not loaded." or
    // the engine's error, and TranscriptionCancelled once `stop` is requested; in both cases
    // the track files are kept and no text file is written.
    QCoro::Task<Transcript> transcribe(RecordingResult recording, QString model, QString userLanguage,
                                       std::optional<QString> saveFolder, std::stop_token stop = {}) override;

    static QString localModelFolder(const QString &downloadBase, const QString &model);
    // A folder holding "config.json" and the three model bundles, each with weights over 200,000 bytes.
    static bool isModelComplete(const QString &folder);
    static TrackDecoding decodeOptions(Speaker speaker, const QString &userLanguage,
                                       const QStringList &preferredLanguages);
    // Filters one track's recognized segments and moves them onto the recording's time line.
    static QList<TranscriptSegment> segments(const QList<QList<RecognizedSegment>> &results, Speaker speaker,
                                             double offset);

signals:
    void statusChanged();
    void isModelReadyChanged();
    void progressChanged();
    void loadFailedChanged();
    // The transcript's text file could not be written; `message` says why, for the user.
    void saveFailed(const QString &message);

private:
    QCoro::Task<QList<QList<RecognizedSegment>>> transcribeTrack(std::shared_ptr<SpeechEngine> engine, QString file,
                                                                 TrackDecoding decoding, std::stop_token stop);
    void setStatus(const QString &status);
    void setModelReady(bool ready);
    void setProgress(double progress);
    void setLoadFailed(bool failed);
    // Shows a download's progress in `status`.
    std::function<void(double)> downloadProgress();
    void startProgressUpdates(std::shared_ptr<SpeechEngine> engine);
    void stopProgressUpdates();

    SpeechEngineLoader &m_loader;
    QString m_downloadBase;
    QString m_defaultTranscriptsFolder;
    QStringList m_preferredLanguages;

    QString m_status;
    bool m_isModelReady = false;
    double m_progress = 0;
    bool m_loadFailed = false;
    QString m_wantedModel; // the variant of the latest prepare
    std::shared_ptr<SpeechEngine> m_whisper;
    std::optional<QString> m_loadedModel;
    int m_progressTrackIndex = 0;
    int m_progressTrackCount = 1;
    bool m_trackFractionStale = false; // the engine may still report the previous run's end
    // Counts transcriptions: a cancelled one that ends after the next has begun leaves the
    // status and progress to it.
    quint64 m_transcriptionCount = 0;
    QTimer m_progressTimer;
    SharedModelLoad<std::shared_ptr<SpeechEngine>> m_loads; // by variant
    QHash<QString, std::stop_source> m_loadStops; // of the loads this service started, by variant
};
