#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// A meeting's date as its automatic title, the library, the editor and the Markdown export print it: the
// locale's medium date and short time, in local time ("Dec 14, 2026, 3:45 PM" in US English).
QString formatMeetingDate(const QDateTime &date, const QLocale &locale = QLocale());
