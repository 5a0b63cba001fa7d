/*
 * Pure list helpers for tags and attendees; each returns a new list and leaves its inputs
 * untouched.
 */
#include "TagRules.h"

#include "Blanks.h"

namespace TagRules {

QStringList withTypedTag(const QStringList &tags, const QString &typed)
{
    const QString tag = trimBlanks(typed);
    // The check is exact-case: with "q3" applied, typing " Q3 " still appends "Q3", which
    // withProposedTag would refuse.
    if (tag.isEmpty() || tags.contains(tag))
        return tags;
    return tags + QStringList{tag};
}

QStringList withProposedTag(const QStringList &tags, const QString &tag)
{
    // No trimming here; the tag is compared as given.
    if (tags.contains(tag, Qt::CaseInsensitive))
        return tags;
    return tags + QStringList{tag};
}

QStringList without(const QStringList &list, const QString &entry)
{
    QStringList kept = list;
    kept.removeAll(entry);
    return kept;
}

QStringList commonOffered(const QStringList &common, const QStringList &applied,
                          const QStringList &suggested)
{
    QStringList offered;
    for (const QString &tag : common)
        if (!applied.contains(tag, Qt::CaseInsensitive) && !suggested.contains(tag))
            offered.append(tag);
    return offered;
}

std::optional<QStringList> withTypedAttendee(const QStringList &attendees, const QString &typed)
{
    const QString name = trimBlanks(typed);
    // nullopt rather than the unchanged list, so the caller can tell a refused name apart from an
    // accepted one.
    if (name.isEmpty() || attendees.contains(name, Qt::CaseInsensitive))
        return std::nullopt;
    return attendees + QStringList{name};
}

QString namingHint(const QStringList &attendees)
{
    // Exactly one attendee names the other side; zero or several get the general prompt.
    if (attendees.size() == 1)
        return QStringLiteral("1:1 call — transcript lines from the other side are labeled ")
            + attendees.first() + u'.';
    return QStringLiteral("Add who was on the call. In a 1:1, the other side of the transcript gets their name.");
}

} // namespace TagRules
