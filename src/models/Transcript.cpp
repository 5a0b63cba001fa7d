#include "Transcript.h"

#include "Blanks.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

// Whole seconds toward zero; starts that are not finite or out of range count as 0
// rather than overflowing (no recording produces them).
qint64 wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= -9.2e18 || seconds >= 9.2e18)
        return 0;
    return qint64(seconds);
}

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Minutes are not capped, so there may be any number of digits: they read as a double, which
// does not overflow (a number too large for one reads as infinity).
double asciiNumber(const QString &digits)
{
    double value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// A name is written on its own line and ends at the first colon: line breaks become blanks
// and a colon becomes a full-width colon, so the stored text parses back to the same name.
QString nameForLine(QString name)
{
    for (QChar &c : name) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char(' ');
        else if (c == QLatin1Char(':'))
            c = QChar(0xFF1A);
    }
    return name;
}

} // namespace

QString TranscriptSegment::timecode() const
{
    const qint64 seconds = wholeSeconds(start);
    return twoDigits(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

QString TranscriptSegment::id() const
{
    const double tenths = start * 10.0;
    const qint64 rounded = std::isfinite(tenths) && std::fabs(tenths) < 9.2e18 ? qint64(std::round(tenths)) : 0;
    return rawValue(speaker) + QLatin1Char('@') + QString::number(rounded);
}

QString Transcript::plainText() const
{
    QStringList lines;
    lines.reserve(segments.size());
    for (const TranscriptSegment &segment : segments) {
        const QString name = segment.speakerName.value_or(segment.speaker == Speaker::you ? QStringLiteral("You")
                                                                                          : QStringLiteral("Call"));
        lines.append(QLatin1Char('[') + segment.timecode() + QStringLiteral("] ") + nameForLine(name) + QStringLiteral(": ")
                     + segment.text);
    }
    return lines.join(QLatin1Char('\n'));
}

Transcript Transcript::fromPlainText(const QString &plainText)
{
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+):(\\d{2})\\]\\s*([^:]+):\\s*(.*)$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    // Files written on other systems end their lines with CR LF or CR alone.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    Transcript transcript;
    for (const QString &text : plainText.split(lineEnd)) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) {
            const QString name = trimBlanks(match.captured(3));
            const QString words = trimBlanks(match.captured(4));
            if (words.isEmpty())
                continue;
            TranscriptSegment segment;
            double minutes = asciiNumber(match.captured(1));
            if (!std::isfinite(minutes * 60.0))
                minutes = 0; // too many digits to be a time: read like digits that are not ASCII
            segment.start = minutes * 60.0 + asciiNumber(match.captured(2));
            segment.speaker = name.compare(QLatin1String("You"), Qt::CaseInsensitive) == 0 ? Speaker::you
                                                                                           : Speaker::others;
            if (name != QLatin1String("You") && name != QLatin1String("Call"))
                segment.speakerName = name;
            segment.text = words;
            transcript.segments.append(segment);
            continue;
        }
        const QString continuation = trimBlanks(text);
        if (!continuation.isEmpty() && !transcript.segments.isEmpty())
            transcript.segments.last().text += QLatin1Char(' ') + continuation;
    }
    return transcript;
}

QString SpeakerNaming::label(Speaker speaker) const
{
    if (speaker == Speaker::you)
        return selfName;
    return callName.value_or(QStringLiteral("Call"));
}

QString SpeakerNaming::name(const QString &speaker) const
{
    if (speaker == QLatin1String("You"))
        return selfName;
    if (speaker == QLatin1String("Call") && callName && !callName->isEmpty())
        return *callName;
    return speaker;
}

QString SpeakerNaming::apply(const QString &plainText) const
{
    QString text = plainText;
    if (selfName != QLatin1String("You"))
        text.replace(QLatin1String("] You: "), QStringLiteral("] ") + selfName + QStringLiteral(": "));
    if (callName && !callName->isEmpty())
        text.replace(QLatin1String("] Call: "), QStringLiteral("] ") + *callName + QStringLiteral(": "));
    return text;
}
