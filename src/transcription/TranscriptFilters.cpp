#include "TranscriptFilters.h"

#include "AppError.h"
#include "Logging.h"
#include "PrivateFiles.h"
#include "WholeFile.h"

#include "Records.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QRegularExpression unicodePattern(const char *pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

// Text is looked at in characters (code points), never UTF-16 units: a letter beyond the
// Basic Multilingual Plane is one letter, and a lone surrogate none.
bool hasLetter(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    return std::any_of(characters.begin(), characters.end(), [](uint character) { return QChar::isLetter(character); });
}

QSet<QString> tokens(const QString &text)
{
    QSet<QString> set;
    std::u32string piece;
    auto flush = [&] {
        if (piece.size() >= 2)
            set.insert(QString::fromUcs4(piece.data(), qsizetype(piece.size())));
        piece.clear();
    };
    for (const uint character : text.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(character))
            piece += char32_t(character);
        else
            flush();
    }
    flush();
    return set;
}

// Shared tokens over the size of the smaller set; 0 when either is empty.
double overlap(const QSet<QString> &a, const QSet<QString> &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const QSet<QString> &smaller = a.size() <= b.size() ? a : b;
    const QSet<QString> &larger = a.size() <= b.size() ? b : a;
    qsizetype shared = 0;
    for (const QString &token : smaller)
        shared += larger.contains(token);
    return double(shared) / double(smaller.size());
}

} // namespace

QString TranscriptFilters::cleanText(const QString &text)
{
    static const QRegularExpression specialTokens = unicodePattern("<\\|[^|]*\\|>");
    static const QRegularExpression musicSymbols = unicodePattern("[♪♫🎵🎶]");
    static const QRegularExpression whiteSpace = unicodePattern("\\s+");
    QString cleaned = text;
    cleaned.remove(specialTokens);
    cleaned.remove(musicSymbols);
    cleaned.replace(whiteSpace, QStringLiteral(" "));
    return cleaned.trimmed();
}

bool TranscriptFilters::isNonSpeech(const QString &text)
{
    static const QRegularExpression soundTag = unicodePattern(
        "^[\\[\\(].*(music|applause|silence|inaudible|noise|blank|laughter|beep|static).*[\\]\\)]$");
    return soundTag.match(text.toLower()).hasMatch() || !hasLetter(text);
}

bool TranscriptFilters::isHallucination(const QString &text)
{
    static const QRegularExpression outsideAtoZ = unicodePattern("[^a-z ]");
    static const QRegularExpression whiteSpace = unicodePattern("\\s+");
    static const QStringList containedPhrases{
        "for watching", "thanks for watching", "subscribe", "in the next video", "next time on", "amara",
        "subtitles by", "subtitled by", "subtitling", "captions by", "caption by", "transcription by",
        "transcribed by", "translated by", "takk for", "tekstet av", "teksting", "undertekst", "untertitel",
        "sous titres", "sottotitoli", "subtitulos"};
    static const QStringList wholePhrases{"you", "thank you", "thanks", "thank you very much", "thank you so much",
                                          "bye", "bye bye", "see you", "see you next time", "see you guys"};

    QString normalized = text.toLower();
    normalized.remove(outsideAtoZ);
    normalized.replace(whiteSpace, QStringLiteral(" "));
    normalized = normalized.trimmed();
    if (normalized.isEmpty())
        return false;
    for (const QString &phrase : containedPhrases)
        if (normalized.contains(phrase))
            return true;
    return wholePhrases.contains(normalized);
}

bool TranscriptFilters::passesQuality(float noSpeechProb, float avgLogProb)
{
    // Comparisons with NaN are false, so a value that is not a number drops the segment.
    return noSpeechProb <= 0.6f && avgLogProb >= -1.5f;
}

QList<TranscriptSegment> TranscriptFilters::dedupeMicBleed(const QList<TranscriptSegment> &segments)
{
    QList<const TranscriptSegment *> calls;
    for (const TranscriptSegment &segment : segments)
        if (segment.speaker == Speaker::others)
            calls.append(&segment);
    if (calls.isEmpty())
        return segments;

    QHash<const TranscriptSegment *, QSet<QString>> callTokens;
    QList<TranscriptSegment> kept;
    for (const TranscriptSegment &segment : segments) {
        if (segment.speaker == Speaker::others) {
            kept.append(segment);
            continue;
        }
        const QSet<QString> mine = tokens(segment.text);
        bool bleed = false;
        for (const TranscriptSegment *call : calls) {
            if (std::fabs(call->start - segment.start) > 4.0)
                continue;
            auto it = callTokens.find(call);
            if (it == callTokens.end())
                it = callTokens.insert(call, tokens(call->text));
            if (overlap(mine, *it) >= 0.6) {
                bleed = true;
                break;
            }
        }
        if (!bleed)
            kept.append(segment);
    }
    return kept;
}

std::optional<QString> TranscriptFilters::systemLanguage(const QStringList &preferredLanguages)
{
    if (preferredLanguages.isEmpty())
        return std::nullopt;
    const QStringList pieces = preferredLanguages.first().split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    for (const LanguageChoice &language : AppLanguage::all())
        if (language.code == pieces.first())
            return language.code;
    return std::nullopt;
}

std::optional<QString> TranscriptFilters::saveToDisk(const Transcript &transcript, const QString &folder,
                                                     const QDateTime &now)
{
    if (transcript.segments.isEmpty())
        return std::nullopt;
    PrivateFiles::makeFolder(folder);
    const QString stem = QStringLiteral("meeting_") + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HHmm"));
    // Two meetings saved in the same minute each keep their file: the first free name is
    // taken by creating it (never through a link), then written whole.
    QString path;
    for (int n = 1; path.isEmpty(); ++n) {
        const QString candidate = QDir(folder).filePath(stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n))
                                                        + QStringLiteral(".txt"));
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
        } else if (errno != EEXIST || n >= 1000) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            qCWarning(lcQuorvella).noquote() << QStringLiteral("Transcript could not be saved to %1: %2").arg(candidate, reason);
            throw AppError(QObject::tr("Couldn't save the transcript file %1: %2. The meeting keeps its transcript.")
                               .arg(candidate, reason));
        }
    }
    if (const auto failure = WholeFile::write(path, transcript.plainText().toUtf8())) {
        QFile::remove(path);
        qCWarning(lcQuorvella).noquote() << QStringLiteral("Transcript could not be saved to %1: %2").arg(path, *failure);
        throw AppError(QObject::tr("Couldn't save the transcript file %1: %2. The meeting keeps its transcript.")
                           .arg(path, *failure));
    }
    qCInfo(lcQuorvella).noquote() << QStringLiteral("Transcript saved to ") + path;
    return path;
}
