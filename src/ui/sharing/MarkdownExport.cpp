#include "MarkdownExport.h"

#include "MeetingDate.h"

namespace MarkdownExport {

namespace {

const QString extension = QStringLiteral(".md");
constexpr qsizetype maxFileNameBytes = 255;

// Characters a file name or a subject should never carry: control characters (NUL, tab, line
// feed), line and paragraph separators, and the direction marks and overrides that make a
// name read otherwise than it is ("review\u202Edm.exe" shows as "reviewexe.md").
bool isHidden(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph || c == 0x061C || c == 0x200E || c == 0x200F
           || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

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
    QString name;
    name.reserve(title.size());
    for (const char32_t c : title.toUcs4())
        if (!isHidden(c))
            name += QString::fromUcs4(&c, 1);
    if (name.isEmpty())
        name = QStringLiteral("Meeting");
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
