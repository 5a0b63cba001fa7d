#pragma once

#include <QString>

// Spaces and tabs trimmed from both ends; line breaks stay. The text fields of the editor and
// the chat sheet count only these as blank.
QString trimBlanks(const QString &text);
