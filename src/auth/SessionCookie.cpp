/*
 * Finds the session cookie in a jar, writes it as a three-line keychain copy, reads that copy
 * back, and rebuilds a secure root-path cookie only from bytes a Cookie header can carry.
 * encodeCopy and parseCopy meet through formatSeconds' shortest round-trip digits, which parseCopy
 * reads back in the C locale.
 */
#include "SessionCookie.h"

#include <QLocale>
#include <QNetworkCookieJar>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// RFC 6265 4.1.1: a name is an HTTP token, a value is made of cookie-octets.
bool isTokenChar(char c)
{
    // A name fails on any of these characters, or on a control, space or non-ASCII byte. strchr
    // also matches the terminating zero, but c > 0x20 already excludes it.
    static constexpr char separators[] = "()<>@,;:\\\"/[]?={} \t";
    return c > 0x20 && c < 0x7f && !std::strchr(separators, c);
}

bool isValueChar(char c)
{
    return c > 0x20 && c < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\';
}

template <typename Predicate>
bool allOf(const QByteArray &bytes, Predicate predicate)
{
    return std::all_of(bytes.begin(), bytes.end(), predicate);
}

} // namespace

namespace SessionCookie {

std::optional<QNetworkCookie> find(const QNetworkCookieJar &jar, const QUrl &base)
{
    for (const QNetworkCookie &cookie : jar.cookiesForUrl(base)) {
        if (cookie.name().contains(nameMarker))
            return cookie;
    }
    return std::nullopt;
}

QString formatSeconds(double seconds)
{
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    // FloatingPointShortest prints 1700000000 without a point. Appending ".0" gives
    // "1700000000.0", so every copy has a fractional part.
    if (!text.contains(QLatin1Char('.')))
        text += QLatin1String(".0");
    return text;
}

QString encodeCopy(const QNetworkCookie &cookie, const QDateTime &now)
{
    // A cookie with no expiry of its own gets now plus 30 days, so its copy never comes back as a
    // browser-session cookie.
    const QDateTime expires = cookie.isSessionCookie() ? now.addSecs(defaultLifetimeSeconds) : cookie.expirationDate();
    return QString::fromUtf8(cookie.name()) + QLatin1Char('\n') + QString::fromUtf8(cookie.value()) + QLatin1Char('\n')
        + formatSeconds(double(expires.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<Copy> parseCopy(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() != 3)
        return std::nullopt;
    const QString &expiry = lines[2];
    if (expiry.isEmpty() || expiry.front().isSpace() || expiry.back().isSpace())
        return std::nullopt;
    QLocale c = QLocale::c();
    // The C locale reads '.' as the decimal point whatever the user's locale is. Rejecting group
    // separators makes "1,5" fail rather than read as a number.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double seconds = c.toDouble(expiry, &ok);
    // Beyond this a date no longer fits QDateTime's milliseconds; no real cookie lives so long.
    constexpr double latestSeconds = 1e15;
    if (!ok || !std::isfinite(seconds) || std::abs(seconds) > latestSeconds)
        return std::nullopt;
    return Copy{lines[0].toUtf8(), lines[1].toUtf8(),
                QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC)};
}

std::optional<QNetworkCookie> make(const QByteArray &name, const QByteArray &value, const QDateTime &expires)
{
    if (name.isEmpty() || !allOf(name, isTokenChar) || !allOf(value, isValueChar))
        return std::nullopt;
    QNetworkCookie cookie(name, value);
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(true);
    cookie.setExpirationDate(expires);
    return cookie;
}

} // namespace SessionCookie
