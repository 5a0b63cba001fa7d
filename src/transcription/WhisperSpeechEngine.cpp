#include "WhisperSpeechEngine.h"

#include "AppError.h"
#include "ModelHubClient.h"
#include "TranscriptionService.h"

#include "whisper/AudioFile.h"
#include "whisper/Converter.h"
#include "whisper/Error.h"
#include "whisper/Transcriber.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <QtConcurrent>

namespace {

// Runs `work` on a worker thread; an exception it throws comes back as an AppError with
// the engine's own message.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work)
{
    using Value = std::invoke_result_t<Work>;
    struct Outcome {
        std::optional<Value> value;
        QString error;
    };
    QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value = work();
        } catch (const std::exception &error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (!outcome.value)
        throw AppError(outcome.error);
    co_return std::move(*outcome.value);
}

// The files of a checkpoint the converter reads: configuration, tokenizer and one set of
// safetensors weights. Some repositories hold two sets (large-v3: the fp16 "model.safetensors"
// and fp32 shards with an index of their own); the single file is taken when there is one,
// else the shards that "model.safetensors.index.json" names by the hub's naming rule.
// The hub's other weight formats are left on the hub.
QList<modelhub::HubFile> checkpointFiles(const QList<modelhub::HubFile> &listed)
{
    static const QRegularExpression shard(QStringLiteral("^model-\\d+-of-\\d+\\.safetensors$"));
    const QString single = QStringLiteral("model.safetensors");
    const QString shardIndex = QStringLiteral("model.safetensors.index.json");
    const bool hasSingle = std::any_of(listed.begin(), listed.end(), [&](const auto &file) { return file.path == single; });
    QList<modelhub::HubFile> wanted;
    for (const modelhub::HubFile &file : listed) {
        const QString &path = file.path;
        if (path.contains(QLatin1Char('/')))
            continue;
        const bool wantedFile = path.endsWith(QLatin1String(".safetensors"))
                                    ? (hasSingle ? path == single : shard.match(path).hasMatch())
                                : path.startsWith(QLatin1String("model.safetensors.index"))
                                    ? !hasSingle && path == shardIndex
                                    : path.endsWith(QLatin1String(".json")) || path.endsWith(QLatin1String(".txt"));
        if (wantedFile)
            wanted.append(file);
    }
    return wanted;
}

} // namespace

WhisperSpeechEngine::WhisperSpeechEngine(std::unique_ptr<whisper::Transcriber> transcriber)
    : m_transcriber(std::move(transcriber))
{
}

WhisperSpeechEngine::~WhisperSpeechEngine() = default;

QList<QList<RecognizedSegment>> WhisperSpeechEngine::transcribe(const QString &audioFile, const TrackDecoding &decoding,
                                                                std::stop_token stop)
{
    // The same options for both tracks but the language.
    whisper::DecodingOptions options;
    options.language = decoding.language ? std::optional(decoding.language->toStdString()) : std::nullopt;
    options.detectLanguage = decoding.detectLanguage.value_or(true);
    options.temperature = 0.0f;
    options.temperatureIncrementOnFallback = 0.2f;
    options.temperatureFallbackCount = 5;
    options.sampleLength = 224;
    options.topK = 5;
    options.skipSpecialTokens = false;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    options.firstTokenLogProbThreshold = -1.5f;
    options.noSpeechThreshold = 0.6f;
    options.windowClipTime = 1.0f;
    options.chunkByVoiceActivity = true;

    std::vector<whisper::Result> recognized;
    try {
        const whisper::AudioSamples audio = whisper::readAudioFile(audioFile.toStdString());
        if (!audio.warning.empty())
            qWarning().noquote() << QStringLiteral("[Quorvella] ") + QString::fromStdString(audio.warning);
        recognized = m_transcriber->transcribe(audio.samples, options, std::move(stop));
    } catch (const whisper::Cancelled &) {
        throw TranscriptionCancelled();
    } catch (const std::exception &error) {
        // The engine's own errors ("Cannot read the audio file …") and the standard library's
        // say what went wrong; the app above knows only AppError.
        throw AppError(QString::fromUtf8(error.what()));
    }
    QList<QList<RecognizedSegment>> results;
    for (const whisper::Result &result : recognized) {
        QList<RecognizedSegment> segments;
        for (const whisper::Segment &segment : result.segments)
            segments.append({segment.start, QString::fromStdString(segment.text), segment.avgLogProb, segment.noSpeechProb});
        results.append(segments);
    }
    return results;
}

double WhisperSpeechEngine::completedFraction() const
{
    return m_transcriber->progress();
}

WhisperEngineLoader::WhisperEngineLoader(modelhub::ModelHubClient &hub) : m_hub(hub) {}

QString WhisperEngineLoader::checkpointRepository(const QString &variant)
{
    if (variant == QLatin1String("small"))
        return QStringLiteral("openai/whisper-small");
    if (variant == QLatin1String("large-v3_turbo_954MB"))
        return QStringLiteral("openai/whisper-large-v3-turbo");
    if (variant == QLatin1String("large-v3"))
        return QStringLiteral("openai/whisper-large-v3");
    throw AppError(QStringLiteral("There is no speech model named \"%1\".").arg(variant));
}

QCoro::Task<> WhisperEngineLoader::downloadAndConvert(QString variant, QString downloadBase, QString variantFolder)
{
    const QString repository = checkpointRepository(variant);
    const QString checkpoint = modelhub::ModelHubClient::repositoryFolder(downloadBase, repository);
    modelhub::DownloadRequest request;
    request.repoId = repository;
    request.select = checkpointFiles;
    request.destination = checkpoint;
    // The download folder appears only complete: one left by an earlier conversion that
    // failed is converted again without fetching it anew.
    if (!QFileInfo::exists(checkpoint)) {
        QCoro::Task<modelhub::DownloadOutcome> downloading = m_hub.download(std::move(request));
        co_await std::move(downloading);
    }

    // A folder left from an older, incomplete copy is not ours to keep: the converter
    // builds the whole variant anew and moves it into place only when it loads.
    if (QFileInfo::exists(variantFolder))
        QDir(variantFolder).removeRecursively();
    QCoro::Task<bool> converting = onWorker([checkpoint, variantFolder] {
        whisper::convertCheckpoint(checkpoint.toStdString(), variantFolder.toStdString());
        return true;
    });
    co_await std::move(converting);
    // The converted folder holds everything; the checkpoint would only take the disk twice.
    QDir(checkpoint).removeRecursively();
}

QCoro::Task<std::shared_ptr<SpeechEngine>> WhisperEngineLoader::load(SpeechEngineConfig config)
{
    QString folder;
    if (config.modelFolder) {
        folder = *config.modelFolder;
    } else {
        if (!config.download)
            throw AppError(QStringLiteral("The speech model is not on this computer."));
        folder = TranscriptionService::localModelFolder(config.downloadBase, config.modelName);
        QCoro::Task<> fetching = downloadAndConvert(config.modelName, config.downloadBase, folder);
        co_await std::move(fetching);
    }
    QCoro::Task<std::shared_ptr<SpeechEngine>> loading = onWorker([folder]() -> std::shared_ptr<SpeechEngine> {
        auto model = whisper::Model::load(folder.toStdString());
        return std::make_shared<WhisperSpeechEngine>(std::make_unique<whisper::Transcriber>(std::move(model)));
    });
    co_return co_await std::move(loading);
}
