#include "MarkdownExport.h"

#include "MeetingDate.h"

namespace MarkdownExport {

namespace {

const QString extension = QStringLiteral(".md");
constexpr qsizetype maxFileNameBytes = 255;

} // namespace

QString markdown(const Meeting &meeting, const SpeakerNaming &naming, bool includeTranscript,
                 const QLocale &locale)
{
    QString text = QStringLiteral("# ") + meeting.title + QStringLiteral("\n\n_")
        + formatMeetingDate(meeting.date.toDateTime(), locale);
    if (meeting.platform)
        text += QStringLiteral(" · ") + *meeting.platform;
    text += QStringLiteral("_\n");
    if (!meeting.summary.isEmpty())
        text += u'\n' + meeting.summary + u'\n';
    if (includeTranscript && !meeting.transcript.isEmpty())
        text += QStringLiteral("\n\n## Transcript\n\n") + naming.apply(meeting.transcript) + u'\n';
    return text;
}

QString safeName(const QString &title)
{
    QString name = title.isEmpty() ? QStringLiteral("Meeting") : title;
    for (QChar &c : name)
        if (QStringLiteral("/\\:?%*|\"<>").contains(c))
            c = u'-';
    // Keep whole characters (never half a surrogate pair) while the UTF-8 name fits.
    const qsizetype budget = maxFileNameBytes - extension.size();
    qsizetype bytes = 0;
    qsizetype kept = 0;
    while (kept < name.size()) {
        const char16_t unit = name[kept].unicode();
        const bool pair = QChar::isHighSurrogate(unit) && kept + 1 < name.size();
        const qsizetype width = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + width > budget)
            break;
        bytes += width;
        kept += pair ? 2 : 1;
    }
    name.truncate(kept);
    return name;
}

QString fileName(const QString &title)
{
    return safeName(title) + extension;
}

QString handOverName(const QString &title)
{
    QString cleaned;
    cleaned.reserve(title.size());
    for (const char32_t c : title.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            continue;
        if (c == U'\'')
            cleaned += QChar(0x2019);
        else if (c == U',')
            cleaned += u'-';
        else
            cleaned += QString::fromUcs4(&c, 1);
    }
    return safeName(cleaned);
}

} // namespace MarkdownExport
