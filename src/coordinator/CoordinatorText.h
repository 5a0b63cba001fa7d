#pragma once

#include <QString>

// Small text helpers shared by the coordinator's parts.
namespace CoordinatorText {

// `text` without spaces and tabs at either end.
QString trimBlanks(const QString &text);

} // namespace CoordinatorText
