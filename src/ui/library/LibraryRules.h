#pragma once

#include "Records.h"

#include <QList>
#include <QSet>
#include <QStringList>

// What a row of the library's list shows and compares of a meeting. Never its transcript:
// that keeps the version of the workspace's file it was read from open.
struct MeetingRow {
    QUuid id;
    QString title;
    Timestamp date;
    std::optional<QString> platform;
    QStringList tags; // all of them, which the filter compares; the row shows the first four

    static MeetingRow of(const Meeting &meeting);
    friend bool operator==(const MeetingRow &, const MeetingRow &) = default;
};

// The rules of the meetings library's list and tag filter.
namespace LibraryRules {

// Every tag of the given meetings once (exact text: "Sales" and "sales" are two tags),
// sorted ignoring case in the given locale's order.
QStringList allTags(const QList<Meeting> &meetings);
// The meetings, in their order, that carry at least one selected tag; all of them when none
// is selected.
QList<Meeting> filtered(const QList<Meeting> &meetings, const QSet<QString> &selectedTags);
// The selection less the tags no meeting carries any more, so the filter never acts while
// its chips (and its Clear button) are gone.
QSet<QString> pruned(const QSet<QString> &selectedTags, const QList<Meeting> &meetings);

// All the library shows of the meetings under a tag filter. It looks at every meeting:
// worked out beside the window's thread, on a copy of the list.
struct Listing {
    QList<MeetingRow> rows; // the filtered meetings, in their order
    QStringList allTags;
    QSet<QString> selectedTags; // pruned
};
Listing listing(const QList<Meeting> &meetings, const QSet<QString> &selectedTags);

} // namespace LibraryRules
