#include "TrackerReplies.h"

#include "AppError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <limits>

namespace trackers {

QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

namespace {

QJsonDocument parse(const QByteArray &reply)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("The response is not valid JSON: ") + error.errorString());
    return document;
}

} // namespace

QByteArray jsonBody(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject replyObject(const QByteArray &reply)
{
    const QJsonDocument document = parse(reply);
    if (!document.isObject())
        throw AppError(QStringLiteral("Unexpected response"));
    return document.object();
}

QList<QJsonObject> replyObjects(const QByteArray &reply)
{
    const QJsonDocument document = parse(reply);
    if (!document.isArray())
        return {};
    return objects(document.array()).value_or(QList<QJsonObject>{});
}

std::optional<QString> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> integer(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    if (!value.isDouble())
        return std::nullopt;
    const qint64 number = value.toInteger(notWhole);
    if (number == notWhole)
        return std::nullopt;
    return number;
}

QJsonObject object(const QJsonObject &object, const QString &key)
{
    return object.value(key).toObject();
}

std::optional<QList<QJsonObject>> objects(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> list;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        list.append(element.toObject());
    }
    return list;
}

QByteArray encoded(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

QUrl address(const QUrl &host, const QByteArray &pathAndQuery)
{
    return QUrl::fromEncoded(host.toEncoded(QUrl::StripTrailingSlash) + pathAndQuery, QUrl::StrictMode);
}

} // namespace trackers
