#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The rules of the meeting editor's tag and attendee lists. Lists keep their insertion order.
namespace TagRules {

// The tags with the typed one appended, unless it is blank or already there in the same case.
QStringList withTypedTag(const QStringList &tags, const QString &typed);
// The tags with a proposed tag appended, unless one equal to it ignoring case is applied.
QStringList withProposedTag(const QStringList &tags, const QString &tag);
// The list less every entry equal to `entry` (exact text).
QStringList without(const QStringList &list, const QString &entry);
// The common tags less those applied (ignoring case) and those suggested (exact text).
QStringList commonOffered(const QStringList &common, const QStringList &applied,
                          const QStringList &suggested);

// The attendees with the typed name appended, or nothing when it is blank or an attendee
// of the same name (ignoring case) is already listed; the field then keeps its text.
std::optional<QStringList> withTypedAttendee(const QStringList &attendees, const QString &typed);
// The line under the attendees that says how the transcript's other side is named.
QString namingHint(const QStringList &attendees);

} // namespace TagRules
