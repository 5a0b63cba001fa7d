#include "TranscriptionService.h"

#include "AppError.h"
#include "Logging.h"
#include "TranscriptFilters.h"
#include "WorkerTask.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <charconv>

namespace {

// Where converted speech models are kept under the download base, and the prefix of a
// variant's folder.
constexpr const char *speechRepository = "quorvella/speech-models";
constexpr const char *variantPrefix = "whisper-";
constexpr float silentPeak = 0.01f;

QString shortestFloat(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace

TranscriptionService::TranscriptionService(SpeechEngineLoader &loader, QString downloadBase,
                                           QString defaultTranscriptsFolder, QStringList preferredLanguages,
                                           QObject *parent)
    : QObject(parent), m_loader(loader), m_downloadBase(std::move(downloadBase)),
      m_defaultTranscriptsFolder(std::move(defaultTranscriptsFolder)), m_preferredLanguages(std::move(preferredLanguages))
{
    m_progressTimer.setInterval(150);
}

TranscriptionService::~TranscriptionService()
{
    // A load still running is no one's any more (the app is ending): its download or read
    // stops at its next step.
    for (std::stop_source &stop : m_loadStops)
        stop.request_stop();
}

QString TranscriptionService::localModelFolder(const QString &downloadBase, const QString &model)
{
    return QDir(downloadBase).filePath(QStringLiteral("models/") + QLatin1String(speechRepository) + QLatin1Char('/')
                                       + QLatin1String(variantPrefix) + model);
}

bool TranscriptionService::isModelComplete(const QString &folder)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("config.json"))))
        return false;
    for (const char *bundle : {"AudioEncoder", "MelSpectrogram", "TextDecoder"}) {
        const QFileInfo weights(dir.filePath(QLatin1String(bundle) + QStringLiteral(".mlmodelc/weights/weight.bin")));
        if (!weights.isFile() || weights.size() <= 200000)
            return false;
    }
    return true;
}

void TranscriptionService::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void TranscriptionService::setModelReady(bool ready)
{
    if (m_isModelReady == ready)
        return;
    m_isModelReady = ready;
    Q_EMIT isModelReadyChanged();
}

void TranscriptionService::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void TranscriptionService::setLoadFailed(bool failed)
{
    if (m_loadFailed == failed)
        return;
    m_loadFailed = failed;
    Q_EMIT loadFailedChanged();
}

QCoro::Task<> TranscriptionService::prepare(QString model)
{
    // The service may go while its model loads; the steps and the end below then touch nothing
    // of it, and the caller hears that the work was cancelled.
    QPointer<TranscriptionService> self(this);
    m_wantedModel = model;
    // A download of a variant no longer wanted would only hold the network and the disk.
    for (auto it = m_loadStops.begin(); it != m_loadStops.end(); ++it)
        if (it.key() != model)
            it->request_stop();
    if (m_whisper && m_loadedModel == model) {
        if (m_loadFailed) {
            setLoadFailed(false);
            setStatus(QString());
        }
        setModelReady(true);
        co_return;
    }
    setModelReady(false);

    const bool joining = m_loads.isLoading(model);
    ModelLoadSteps<std::shared_ptr<SpeechEngine>> steps;
    if (!joining) {
        const QString folder = localModelFolder(m_downloadBase, model);
        m_loadStops.insert(model, std::stop_source());
        SpeechEngineConfig config{model, m_downloadBase, std::nullopt, false, m_loadStops.value(model).get_token()};
        setLoadFailed(false);
        if (isModelComplete(folder)) {
            setStatus(QStringLiteral("Loading on-device transcription…"));
            config.modelFolder = folder;
            steps.repair = [self, model]() -> QCoro::Task<bool> {
                if (!self)
                    throw TranscriptionCancelled();
                self->setStatus(QStringLiteral("Repairing on-device transcription…"));
                return self->m_loader.repair(model, self->m_downloadBase, self->downloadProgress());
            };
        } else {
            setStatus(QStringLiteral("Setting up transcription (one-time download)…"));
            config.download = true;
        }
        steps.load = [self, config] {
            if (!self)
                throw TranscriptionCancelled();
            return self->m_loader.load(config, self->downloadProgress());
        };
    }
    std::shared_ptr<SpeechEngine> engine;
    std::exception_ptr failure;
    try {
        // Every co_await here waits on a named local: GCC 12 mishandles temporaries
        // that live across a suspension inside a co_await expression.
        QCoro::Task<std::shared_ptr<SpeechEngine>> loading = m_loads.run(model, std::move(steps));
        engine = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw TranscriptionCancelled();
    // The caller that started the load takes its outcome; the others resume after it (a
    // signal's waiters resume queued) and must not overwrite what its caller has shown since.
    if (!joining) {
        m_loadStops.remove(model);
        if (!failure) {
            m_whisper = engine;
            m_loadedModel = model;
            setStatus(QString());
        } else if (model == m_wantedModel) {
            // Shown as what it is, not as a download that goes on: the user can try again.
            const QString reason = describeError(failure);
            setLoadFailed(true);
            setStatus(QStringLiteral("Couldn't set up transcription") +
                      (reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason));
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (m_whisper && m_loadedModel == model)
        setModelReady(true);
}

std::function<void(double)> TranscriptionService::downloadProgress()
{
    QPointer<TranscriptionService> self(this);
    return [self](double fraction) {
        if (!self)
            return;
        // Once the download is complete its conversion follows: the percentage would stand still.
        const QString setup = QStringLiteral("Setting up transcription (one-time download)…");
        self->setStatus(fraction < 1.0 ? setup + QStringLiteral(" %1%").arg(int(fraction * 100)) : setup);
    };
}

TrackDecoding TranscriptionService::decodeOptions(Speaker speaker, const QString &userLanguage,
                                                  const QStringList &preferredLanguages)
{
    if (speaker == Speaker::others)
        return {std::nullopt, true};
    if (userLanguage != QLatin1String("auto"))
        return {userLanguage, std::nullopt};
    if (const auto language = TranscriptFilters::systemLanguage(preferredLanguages))
        return {*language, std::nullopt};
    return {std::nullopt, true};
}

QList<TranscriptSegment> TranscriptionService::segments(const QList<QList<RecognizedSegment>> &results,
                                                        Speaker speaker, double offset)
{
    QList<TranscriptSegment> list;
    for (const QList<RecognizedSegment> &result : results) {
        for (const RecognizedSegment &segment : result) {
            if (!TranscriptFilters::passesQuality(segment.noSpeechProb, segment.avgLogProb))
                continue;
            const QString text = TranscriptFilters::cleanText(segment.text);
            if (text.isEmpty() || TranscriptFilters::isNonSpeech(text) || TranscriptFilters::isHallucination(text))
                continue;
            list.append({segment.start + offset, speaker, text, std::nullopt});
        }
    }
    return list;
}

void TranscriptionService::startProgressUpdates(std::shared_ptr<SpeechEngine> engine)
{
    m_progressTimer.disconnect(this);
    connect(&m_progressTimer, &QTimer::timeout, this, [this, engine] {
        const int divisor = m_progressTrackCount < 2 ? 1 : m_progressTrackCount;
        double fraction = engine->completedFraction();
        // Until the engine has begun the next track, it still reports the finished one's end.
        if (m_trackFractionStale && fraction >= 1.0)
            fraction = 0;
        else
            m_trackFractionStale = false;
        // A job's progress only ever grows: the bar never runs back before it is cleared.
        setProgress(std::max(m_progress, (fraction + m_progressTrackIndex) / divisor));
    });
    m_progressTimer.start();
}

void TranscriptionService::stopProgressUpdates()
{
    m_progressTimer.stop();
    m_progressTimer.disconnect(this);
}

QCoro::Task<QList<QList<RecognizedSegment>>> TranscriptionService::transcribeTrack(std::shared_ptr<SpeechEngine> engine,
                                                                                   QString file, TrackDecoding decoding,
                                                                                   std::stop_token stop)
{
    return onWorker([engine, file, decoding, stop] { return engine->transcribe(file, decoding, stop); });
}

QCoro::Task<Transcript> TranscriptionService::transcribe(RecordingResult recording, QString model, QString userLanguage,
                                                         std::optional<QString> saveFolder, std::stop_token stop)
{
    QPointer<TranscriptionService> self(this);
    QCoro::Task<> preparing = prepare(model);
    co_await std::move(preparing);
    if (!m_whisper)
        throw AppError(QStringLiteral("Whisper model not loaded."));
    const std::shared_ptr<SpeechEngine> engine = m_whisper;
    // Checked after every wait: a cancelled transcription must not go on to delete the tracks,
    // and one whose service has gone (the app is ending) must not touch it.
    const auto throwIfStopped = [&stop, &self] {
        if (stop.stop_requested() || !self)
            throw TranscriptionCancelled();
    };
    throwIfStopped();

    const quint64 job = ++m_transcriptionCount;
    const auto finish = [&self, job] {
        if (!self || job != self->m_transcriptionCount)
            return;
        self->stopProgressUpdates();
        self->setProgress(0);
        self->setStatus(QString());
    };
    setStatus(QStringLiteral("Transcribing locally…"));
    setProgress(0);
    m_progressTrackCount = recording.micURL ? 2 : 1;
    m_progressTrackIndex = 0;
    m_trackFractionStale = true;
    startProgressUpdates(engine);

    QList<TranscriptSegment> all;
    try {
        if (recording.systemPeak >= silentPeak) {
            auto track = transcribeTrack(engine, recording.systemURL,
                                         decodeOptions(Speaker::others, userLanguage, m_preferredLanguages), stop);
            const auto results = co_await std::move(track);
            throwIfStopped();
            all += segments(results, Speaker::others, recording.systemOffset);
        } else {
            qCInfo(lcQuorvella).noquote() << QStringLiteral("Skipping silent Call track (peak ")
                                                 + shortestFloat(recording.systemPeak) + QLatin1Char(')');
        }
        m_progressTrackIndex = 1;
        m_trackFractionStale = true;
        if (recording.micURL && recording.micPeak >= silentPeak) {
            auto track = transcribeTrack(engine, *recording.micURL,
                                         decodeOptions(Speaker::you, userLanguage, m_preferredLanguages), stop);
            const auto results = co_await std::move(track);
            throwIfStopped();
            all += segments(results, Speaker::you, recording.micOffset);
        }
    } catch (...) {
        finish();
        throw;
    }

    all = TranscriptFilters::dedupeMicBleed(all);
    std::stable_sort(all.begin(), all.end(),
                     [](const TranscriptSegment &a, const TranscriptSegment &b) { return a.start < b.start; });
    QFile::remove(recording.systemURL);
    if (recording.micURL)
        QFile::remove(*recording.micURL);

    const Transcript transcript(all);
    try {
        TranscriptFilters::saveToDisk(transcript, saveFolder.value_or(m_defaultTranscriptsFolder),
                                      QDateTime::currentDateTime());
    } catch (const AppError &error) {
        // The transcript still reaches the meeting record; the missing text file is the user's to know.
        Q_EMIT saveFailed(error.message());
    }
    finish();
    co_return transcript;
}

