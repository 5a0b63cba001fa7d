#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

// Helpers shared by the tracker requests: forming addresses, writing bodies, and reading
// replies. A reply field counts only when it has the expected JSON type; a field of
// another type is treated as missing.
namespace trackers {

// The header of a JSON body.
inline const QPair<QByteArray, QByteArray> jsonContent{"Content-Type", "application/json"};
// An "Authorization" value for a bearer token.
QByteArray bearer(const QString &token);

// Compact JSON, as every tracker body is sent.
QByteArray jsonBody(const QJsonObject &object);

// The reply as a JSON object. Throws AppError when it is not JSON ("The response is not
// valid JSON: ...") or not an object ("Unexpected response").
QJsonObject replyObject(const QByteArray &reply);
// The reply as a list of objects; any other JSON gives the empty list. Throws AppError
// when the reply is not JSON.
QList<QJsonObject> replyObjects(const QByteArray &reply);

std::optional<QString> text(const QJsonObject &object, const QString &key);
// A JSON number that is a whole number.
std::optional<qint64> integer(const QJsonObject &object, const QString &key);
// The member when it is an object, else the empty object.
QJsonObject object(const QJsonObject &object, const QString &key);
// The value when it is a list whose elements are all objects.
std::optional<QList<QJsonObject>> objects(const QJsonValue &value);

// Percent-encodes everything outside the unreserved characters (letters, digits, "-",
// ".", "_", "~"), so a value can never end a path segment or a query parameter.
QByteArray encoded(const QString &value);
// A service host followed by an already encoded path and query.
QUrl address(const QUrl &host, const QByteArray &pathAndQuery);

} // namespace trackers
