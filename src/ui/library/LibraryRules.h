#pragma once

#include "Records.h"

#include <QList>
#include <QSet>
#include <QStringList>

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

} // namespace LibraryRules
