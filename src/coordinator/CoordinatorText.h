#pragma once

#include <QDateTime>
#include <QString>

// Small text helpers shared by the coordinator's parts.
namespace CoordinatorText {

// `text` without spaces and tabs at either end.
QString trimBlanks(const QString &text);
// A date and time in the user's locale, as meeting titles and prompt headings show them.
QString dateTime(const QDateTime &when);

} // namespace CoordinatorText
