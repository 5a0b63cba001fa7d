/*
 * Derives the meetings library's listing from a meeting list and a tag selection. The selection is
 * pruned to tags still in use, every tag is gathered and sorted, and the meetings are filtered by
 * the pruned selection.
 */
#include "LibraryRules.h"

#include <QCollator>
#include <algorithm>

MeetingRow MeetingRow::of(const Meeting &meeting)
{
    return {meeting.id, meeting.title, meeting.date, meeting.platform, meeting.tags};
}

namespace LibraryRules {

namespace {

QSet<QString> tagSet(const QList<Meeting> &meetings)
{
    QSet<QString> tags;
    for (const Meeting &meeting : meetings)
        for (const QString &tag : meeting.tags)
            tags.insert(tag);
    return tags;
}

} // namespace

QStringList allTags(const QList<Meeting> &meetings)
{
    const QSet<QString> tags = tagSet(meetings);
    QStringList sorted(tags.begin(), tags.end());
    // A default-constructed collator follows the default locale.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Tags equal but for case keep a fixed order between them.
    std::sort(sorted.begin(), sorted.end(), [&](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    return sorted;
}

QList<Meeting> filtered(const QList<Meeting> &meetings, const QSet<QString> &selectedTags)
{
    if (selectedTags.isEmpty())
        return meetings;
    QList<Meeting> shown;
    // A meeting is kept on its first matching tag, so it is never added twice.
    for (const Meeting &meeting : meetings)
        if (std::any_of(meeting.tags.begin(), meeting.tags.end(),
                        [&](const QString &tag) { return selectedTags.contains(tag); }))
            shown.append(meeting);
    return shown;
}

QSet<QString> pruned(const QSet<QString> &selectedTags, const QList<Meeting> &meetings)
{
    if (selectedTags.isEmpty())
        return {}; // the usual case: no need to look through every meeting
    // For example, selecting {"a", "b"} when only "a" is still carried by any meeting leaves
    // {"a"}.
    return selectedTags & tagSet(meetings);
}

Listing listing(const QList<Meeting> &meetings, const QSet<QString> &selectedTags)
{
    Listing listing;
    // Pruning comes first, so the filter never hides every meeting behind a tag that no meeting
    // carries.
    listing.selectedTags = pruned(selectedTags, meetings);
    listing.allTags = allTags(meetings);
    for (const Meeting &meeting : filtered(meetings, listing.selectedTags))
        listing.rows.append(MeetingRow::of(meeting));
    return listing;
}

} // namespace LibraryRules
