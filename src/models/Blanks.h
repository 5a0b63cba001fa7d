#pragma once

#include <QString>

// Spaces and tabs trimmed from both ends; line breaks stay. The transcript's line grammar, the
// text fields of the editor and the chat sheet, and the names the coordinator shows count only
// these as blank.
QString trimBlanks(const QString &text);
