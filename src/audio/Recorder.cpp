#include "Recorder.h"

#include "AppError.h"
#include "Logging.h"
#include "PrivateFiles.h"
#include "WholeFile.h"
#include "AudioServer.h"
#include "TrackFolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <charconv>
#include <tuple>

namespace {

// The shortest decimal that reads back as the same value, always with a fraction: 0.0, 0.5, 1e-05.
template <typename Number>
QString shortestDecimal(Number value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    QString decimal = QString::fromLatin1(text, end - text);
    if (!decimal.contains(QLatin1Char('.')) && !decimal.contains(QLatin1Char('e')) && !decimal.contains(QLatin1Char('n')))
        decimal += QStringLiteral(".0");
    return decimal;
}

// Only a file larger than this holds audio: the header alone is far smaller.
constexpr qint64 emptyTrackBytes = 1024;

std::optional<qint64> fileSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

double secondsBetween(WallTime earlier, WallTime later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

// A name is taken by anything there, a link to nowhere included.
bool isTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The first pair of track names of this second that neither track has yet: the tracks of an
// earlier recording in the same second are kept after a cancelled or failed transcription, and
// a new recording must neither fail on them nor take them over. The pair keeps one number.
std::pair<QString, QString> freeTrackPaths(const QDir &folder, qint64 seconds)
{
    for (int n = 1;; ++n) {
        const QString suffix = n == 1 ? QStringLiteral(".wav") : QStringLiteral("-%1.wav").arg(n);
        const QString system = folder.filePath(QStringLiteral("system_%1").arg(seconds) + suffix);
        const QString mic = folder.filePath(QStringLiteral("mic_%1").arg(seconds) + suffix);
        if (!isTaken(system) && !isTaken(mic))
            return {system, mic};
    }
}

// Lists the tracks of the recording under way; removed when the recording stops. Found at a
// start, it names the tracks of a recording that the process did not live to stop.
QString unfinishedMarker(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("recording-in-progress"));
}

} // namespace

QString defaultTrackFolder()
{
    // In the user's cache folder, not under a shared name in the temporary folder, which
    // another user could take first; nor in the runtime folder, a small memory-backed one
    // where an hour's two tracks (about 460 MB) may not fit.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    PrivateFiles::makeFolder(cache);
    const QString own = PrivateFiles::privateFolderIn(cache);
    return own.isEmpty() ? QString() : QDir(own).filePath(QStringLiteral("recordings"));
}

Recorder::Recorder(AudioServer &server, RecorderOptions options, QObject *parent)
    : QObject(parent), m_server(server), m_options(std::move(options))
{
}

Recorder::~Recorder() = default;

QCoro::Task<> Recorder::start(bool includeMic)
{
    // The call-sound start takes a while; a second start meanwhile is refused like one during a recording.
    if (m_isRecording || m_isStarting)
        throw AppError(QStringLiteral("Already recording."));
    m_isStarting = true;
    QPointer<Recorder> self(this);

    std::unique_ptr<SystemAudioCapture> system;
    QString systemPath;
    QString micPath;
    try {
        preparePrivateFolder(m_options.trackFolder);
        const QDir folder(m_options.trackFolder);
        const auto startSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(m_options.clock().time_since_epoch()).count();
        std::tie(systemPath, micPath) = freeTrackPaths(folder, startSeconds);
        const QString names = QFileInfo(systemPath).fileName() + QLatin1Char('\n') + QFileInfo(micPath).fileName();
        if (const auto failure = WholeFile::write(unfinishedMarker(m_options.trackFolder), names.toUtf8()))
            qCWarning(lcQuorvella).noquote() << "Recorder: the recording's marker could not be written:" << *failure;

        qCInfo(lcQuorvella).noquote() << "Recorder: creating writer at" << QFileInfo(systemPath).fileName();
        auto writer = std::make_unique<AudioFileWriter>(systemPath, m_options.clock);
        system = std::make_unique<SystemAudioCapture>(m_server, std::move(writer), m_options.startTimeout);
        qCInfo(lcQuorvella).noquote() << "Recorder: starting system capture…";
        co_await system->start();
    } catch (...) {
        if (self)
            m_isStarting = false;
        QFile::remove(unfinishedMarker(m_options.trackFolder));
        throw;
    }
    if (!self)
        co_return;
    qCInfo(lcQuorvella).noquote() << "Recorder: system capture started";
    m_system = std::move(system);
    m_systemURL = systemPath;

    if (includeMic) {
        std::unique_ptr<MicCapture> mic;
        try {
            auto writer = std::make_unique<AudioFileWriter>(micPath, m_options.clock);
            mic = std::make_unique<MicCapture>(m_server, std::move(writer), m_options.startTimeout);
            co_await mic->start();
        } catch (const AppError &error) {
            qCWarning(lcQuorvella).noquote() << "Mic capture failed, continuing system-only:" << error.message();
            mic.reset();
        }
        if (!self)
            co_return;
        if (mic) {
            m_mic = std::move(mic);
            m_micURL = micPath;
        }
    }
    m_isStarting = false;
    m_isRecording = true;
}

QCoro::Task<RecordingResult> Recorder::stop()
{
    if (!m_isRecording)
        throw AppError(QStringLiteral("Not recording."));
    m_isRecording = false;

    // Both streams end here, so the writers' statistics are final from now on.
    if (m_system)
        m_system->stop();
    if (m_mic)
        m_mic->stop();

    RecordingResult result;
    std::optional<WallTime> systemFirst;
    std::optional<WallTime> micFirst;
    if (m_system) {
        result.systemFrames = m_system->writer().frameCount();
        result.systemPeak = m_system->writer().peak();
        result.systemInterruption = m_system->interruption();
        systemFirst = m_system->writer().firstSampleAt();
    }
    if (m_mic) {
        result.micFrames = m_mic->writer().frameCount();
        result.micPeak = m_mic->writer().peak();
        result.micInterruption = m_mic->interruption();
        micFirst = m_mic->writer().firstSampleAt();
    }
    std::optional<WallTime> earliest = systemFirst ? systemFirst : micFirst;
    if (systemFirst && micFirst)
        earliest = std::min(*systemFirst, *micFirst);
    if (systemFirst)
        result.systemOffset = secondsBetween(*earliest, *systemFirst);
    if (micFirst)
        result.micOffset = secondsBetween(*earliest, *micFirst);

    qCInfo(lcQuorvella).noquote() << QStringLiteral("Recorder.stop system: %1f peak %2 off %3; mic: %4f peak %5 off %6")
                                         .arg(result.systemFrames)
                                         .arg(shortestDecimal(result.systemPeak), shortestDecimal(result.systemOffset))
                                         .arg(result.micFrames)
                                         .arg(shortestDecimal(result.micPeak), shortestDecimal(result.micOffset));

    // Releasing the captures closes the track files and completes their headers.
    m_system.reset();
    m_mic.reset();
    QFile::remove(unfinishedMarker(m_options.trackFolder));
    const std::optional<QString> systemURL = std::exchange(m_systemURL, std::nullopt);
    const std::optional<QString> micURL = std::exchange(m_micURL, std::nullopt);

    if (!systemURL)
        throw AppError(QStringLiteral("No system recording produced."));
    const std::optional<qint64> systemBytes = fileSize(*systemURL);
    if (!systemBytes || *systemBytes <= emptyTrackBytes) {
        // A track that ended before it held anything says why: a full disk is not missing sound.
        if (result.systemInterruption)
            throw AppError(QStringLiteral("Recording produced no audio: ") + *result.systemInterruption);
        throw AppError(QStringLiteral("Recording produced no audio: no call sound reached the default output's monitor."));
    }
    result.systemURL = *systemURL;

    const std::optional<qint64> micBytes = micURL ? fileSize(*micURL) : std::nullopt;
    if (micURL && !(micBytes && *micBytes <= emptyTrackBytes))
        result.micURL = micURL;
    co_return result;
}

QStringList Recorder::takeUnfinishedTracks()
{
    if (m_isRecording || m_isStarting)
        return {};
    const QString marker = unfinishedMarker(m_options.trackFolder);
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList names = QString::fromUtf8(file.read(4096)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    QFile::remove(marker);
    QStringList kept;
    const QDir folder(m_options.trackFolder);
    for (const QString &name : names) {
        // Only names of this folder: the marker is read back, not trusted as a path.
        if (name.contains(QLatin1Char('/')) || !QFileInfo(folder.filePath(name)).isFile())
            continue;
        kept << folder.filePath(name);
    }
    return kept;
}
