#pragma once

#include "SpeechEngine.h"

#include <memory>

namespace modelhub {
class ModelHubClient;
}
namespace whisper {
class Transcriber;
}

// The speech engine on our own Whisper inference.
class WhisperSpeechEngine final : public SpeechEngine {
public:
    explicit WhisperSpeechEngine(std::unique_ptr<whisper::Transcriber> transcriber);
    ~WhisperSpeechEngine() override;

    QList<QList<RecognizedSegment>> transcribe(const QString &audioFile, const TrackDecoding &decoding,
                                               std::stop_token stop) override;
    double completedFraction() const override;

private:
    std::unique_ptr<whisper::Transcriber> m_transcriber;
};

// Loads a variant folder, or first downloads the variant's public Whisper checkpoint from
// the model hub and converts it into that folder (staged, so a broken download or
// conversion never leaves a folder that passes the completeness test).
class WhisperEngineLoader final : public SpeechEngineLoader {
public:
    // `hub` must outlive the loader.
    explicit WhisperEngineLoader(modelhub::ModelHubClient &hub);

    QCoro::Task<std::shared_ptr<SpeechEngine>> load(SpeechEngineConfig config, DownloadProgress progress) override;
    // A variant folder is checked against the sizes and checksums its conversion recorded.
    QCoro::Task<bool> repair(QString model, QString downloadBase, DownloadProgress progress) override;

    // The hub repository of a variant's checkpoint; throws AppError for an unknown variant.
    static QString checkpointRepository(const QString &variant);
    // The file in a variant folder that lists each of its files with its size and checksum.
    static QString manifestPath(const QString &variantFolder);

private:
    QCoro::Task<> downloadAndConvert(QString variant, QString downloadBase, QString variantFolder,
                                     DownloadProgress progress, std::stop_token stop = {});

    modelhub::ModelHubClient &m_hub;
};
