#pragma once

#include <QString>

// Lengths and cuts of texts in user-perceived characters (grapheme clusters), never in
// UTF-16 units, so a cut never splits an emoji or a letter with its accents.
namespace Graphemes {

qsizetype count(const QString &text);
// The first `count` characters of `text` (all of it when shorter; none for a count below 1).
QString left(const QString &text, qsizetype count);

} // namespace Graphemes
