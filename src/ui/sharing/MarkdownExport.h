#pragma once

#include "Records.h"
#include "Transcript.h"

#include <QLocale>
#include <QString>

// The Markdown text and file name of one exported meeting.
namespace MarkdownExport {

// "# Title", the date line in italics, the summary when there is one and, when asked for and
// present, the transcript with the naming applied. Tasks, tags and attendees are not exported.
QString markdown(const Meeting &meeting, const SpeakerNaming &naming, bool includeTranscript,
                 const QLocale &locale = QLocale());

// The title without control characters, line separators and direction overrides ("Meeting"
// when nothing is left), with each of / \ : ? % * | " < > replaced by a hyphen, cut so that it
// and ".md" fit a file name on any file system (255 bytes of UTF-8).
QString safeName(const QString &title);
// safeName followed by ".md".
QString fileName(const QString &title);

// The name a meeting is handed to the mail program under, as the shared file's name (with
// ".md") and as the message's subject: safeName of the title, with
// the straight apostrophe made typographic and each comma a hyphen. Mail programs parse both
// texts (Thunderbird's compose string quotes its values with apostrophes and separates them
// with commas), so a title must not be able to add recipients there.
QString handOverName(const QString &title);

} // namespace MarkdownExport
