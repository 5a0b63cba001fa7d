#include "MeetingDate.h"

#include <QRegularExpression>

namespace {

// Qt offers a short and a long date format only. The medium form is the long one without
// the weekday and with the month abbreviated: "dddd, MMMM d, yyyy" -> "MMM d, yyyy".
QString mediumDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The short time without seconds: some locales (the C locale among them) put them in their
// short format, "HH:mm:ss".
QString shortTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}(\\.z+)?"));
    format.remove(seconds);
    return format;
}

} // namespace

QString formatMeetingDate(const QDateTime &date, const QLocale &locale)
{
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), mediumDateFormat(locale)) + QStringLiteral(", ")
        + locale.toString(local.time(), shortTimeFormat(locale));
}
