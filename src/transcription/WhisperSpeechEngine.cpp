#include "WhisperSpeechEngine.h"

#include "AppError.h"
#include "Logging.h"
#include "ModelHubClient.h"
#include "TranscriptionService.h"

#include "whisper/AudioFile.h"
#include "whisper/Converter.h"
#include "whisper/Error.h"
#include "whisper/Transcriber.h"

#include "ModelRepair.h"
#include "WholeFile.h"
#include "WorkerTask.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace {

// `work` for a worker thread, its engine errors ("… runs past the end of the file") turned into
// AppErrors with the engine's own words: the app above knows only AppError.
template <typename Work>
auto engineWork(Work work)
{
    return [work = std::move(work)]() mutable {
        try {
            return work();
        } catch (const AppError &) {
            throw;
        } catch (const std::exception &error) {
            throw AppError(QString::fromUtf8(error.what()));
        }
    };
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

// Every file under `folder` but the manifest, with its size and checksum, as the manifest keeps them.
QJsonArray describeFiles(const QString &folder)
{
    const QString manifest = WhisperEngineLoader::manifestPath(folder);
    QJsonArray files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (path == manifest)
            continue;
        files.append(QJsonObject{{"path", QDir(folder).relativeFilePath(path)},
                                 {"size", QFileInfo(path).size()},
                                 {"sha256", QString::fromLatin1(modelhub::fileSha256(path))}});
    }
    return files;
}

// Whether the folder still holds exactly the files its manifest lists; a folder without a
// readable manifest cannot be vouched for.
bool matchesManifest(const QString &folder)
{
    QFile file(WhisperEngineLoader::manifestPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray listed = QJsonDocument::fromJson(file.readAll()).object().value(u"files").toArray();
    if (listed.isEmpty())
        return false;
    for (const QJsonValue &entry : listed) {
        const QJsonObject object = entry.toObject();
        const QString path = QDir(folder).filePath(object.value(u"path").toString());
        if (QFileInfo(path).size() != object.value(u"size").toInteger(-1)
            || modelhub::fileSha256(path) != object.value(u"sha256").toString().toLatin1())
            return false;
    }
    return true;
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
            qCWarning(lcQuorvella).noquote() << QString::fromStdString(audio.warning);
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

QString WhisperEngineLoader::manifestPath(const QString &variantFolder)
{
    return QDir(variantFolder).filePath(QStringLiteral("converted-files.json"));
}

QCoro::Task<> WhisperEngineLoader::downloadAndConvert(QString variant, QString downloadBase, QString variantFolder,
                                                      DownloadProgress progress, std::stop_token stop)
{
    const QString repository = checkpointRepository(variant);
    const QString checkpoint = modelhub::ModelHubClient::repositoryFolder(downloadBase, repository);
    modelhub::DownloadRequest request;
    request.repoId = repository;
    request.select = checkpointFiles;
    request.destination = checkpoint;
    request.stop = stop;
    request.progress = std::move(progress);
    // The download folder appears only complete: one left by an earlier conversion that
    // failed is converted again without fetching it anew.
    if (!QFileInfo::exists(checkpoint)) {
        QCoro::Task<modelhub::DownloadOutcome> downloading = m_hub.download(std::move(request));
        if (co_await std::move(downloading) == modelhub::DownloadOutcome::cancelled)
            throw AppError(QStringLiteral("The download of the speech model \"%1\" was stopped: another one was chosen.").arg(variant));
    }

    // A folder left from an older, incomplete copy is not ours to keep: the converter
    // builds the whole variant anew and moves it into place only when it loads.
    if (QFileInfo::exists(variantFolder))
        QDir(variantFolder).removeRecursively();
    QCoro::Task<bool> converting = onWorker(engineWork([checkpoint, variantFolder] {
        whisper::convertCheckpoint(checkpoint.toStdString(), variantFolder.toStdString());
        // What the conversion wrote, so that a copy damaged later on disk can be told apart.
        const QByteArray manifest = QJsonDocument(QJsonObject{{"files", describeFiles(variantFolder)}}).toJson();
        if (const auto failure = WholeFile::write(manifestPath(variantFolder), manifest, WholeFile::Access::Default))
            qCWarning(lcQuorvella).noquote() << "Cannot write the speech model's file list:" << *failure;
        return true;
    }));
    co_await std::move(converting);
    // The converted folder holds everything; the checkpoint would only take the disk twice.
    QDir(checkpoint).removeRecursively();
}

QCoro::Task<std::shared_ptr<SpeechEngine>> WhisperEngineLoader::load(SpeechEngineConfig config, DownloadProgress progress)
{
    QString folder;
    if (config.modelFolder) {
        folder = *config.modelFolder;
    } else {
        if (!config.download)
            throw AppError(QStringLiteral("The speech model is not on this computer."));
        folder = TranscriptionService::localModelFolder(config.downloadBase, config.modelName);
        QCoro::Task<> fetching =
            downloadAndConvert(config.modelName, config.downloadBase, folder, std::move(progress), config.stop);
        co_await std::move(fetching);
    }
    QCoro::Task<std::shared_ptr<SpeechEngine>> loading = onWorker(engineWork([folder]() -> std::shared_ptr<SpeechEngine> {
        auto model = whisper::Model::load(folder.toStdString());
        return std::make_shared<WhisperSpeechEngine>(std::make_unique<whisper::Transcriber>(std::move(model)));
    }));
    co_return co_await std::move(loading);
}

QCoro::Task<bool> WhisperEngineLoader::repair(QString model, QString downloadBase, DownloadProgress progress)
{
    const QString folder = TranscriptionService::localModelFolder(downloadBase, model);
    QCoro::Task<bool> checking = onWorker([folder] { return matchesManifest(folder); });
    const bool intact = co_await std::move(checking);
    if (intact)
        co_return false;
    qCInfo(lcQuorvella).noquote() << "The speech model" << model << "is damaged on disk; fetching it again";
    // Every converted file comes from the one checkpoint: a damaged variant is made again whole.
    QCoro::Task<> fetching = downloadAndConvert(model, downloadBase, folder, std::move(progress));
    co_await std::move(fetching);
    co_return true;
}
