#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkCookie>
#include <QString>
#include <optional>

class QNetworkCookieJar;
class QUrl;

// The account session is a cookie the account service sets; these helpers find it in the
// cookie jar, write and read its keychain copy, and make one from given parts.
namespace SessionCookie {

// A session cookie's name contains this text (letter case as written).
inline constexpr char nameMarker[] = "session_token";
// A cookie without an expiry of its own, and one made after browser sign-in, lasts this long.
inline constexpr qint64 defaultLifetimeSeconds = 30 * 24 * 60 * 60;

// The first cookie the jar holds for `base` whose name contains the marker.
std::optional<QNetworkCookie> find(const QNetworkCookieJar &jar, const QUrl &base);

// The keychain copy: name, value and expiry (seconds since 1970 UTC in the shortest
// digits that read back as the same double, always with a fractional part), one a line.
// A cookie that expires with the browser session is given `now` plus the default lifetime.
QString encodeCopy(const QNetworkCookie &cookie, const QDateTime &now);

struct Copy {
    QByteArray name;
    QByteArray value;
    QDateTime expires;
};
// Nothing unless the text is exactly three lines whose third is a plain finite number.
std::optional<Copy> parseCopy(const QString &text);

// The seconds since 1970 as the copy writes them.
QString formatSeconds(double seconds);

// A secure cookie on path "/" with no domain: the jar stores it host-only for the address it
// is set from (never for the host's subdomains), where it replaces the server's cookie of
// the same name. Nothing when the name or the value holds characters a cookie cannot carry
// (separators, blanks, controls), as such a cookie could change the header it is sent in.
std::optional<QNetworkCookie> make(const QByteArray &name, const QByteArray &value, const QDateTime &expires);

} // namespace SessionCookie
