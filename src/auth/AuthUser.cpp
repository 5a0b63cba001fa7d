/*
 * Serialises the signed-in user as one compact JSON object and reads it back, also from the
 * user-defaults cache. Decoding gives nothing, never a partial user, unless the text is an object
 * whose id, email and name are all text.
 */
#include "AuthUser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

QByteArray AuthUser::toJson() const
{
    const QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("email"), email}, {QStringLiteral("name"), name}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AuthUser> AuthUser::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue email = object.value(QStringLiteral("email"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!id.isString() || !email.isString() || !name.isString())
        return std::nullopt;
    return AuthUser{id.toString(), email.toString(), name.toString()};
}

std::optional<AuthUser> AuthUser::cached(const QSettings &defaults)
{
    const QVariant stored = defaults.value(QLatin1String(cacheKey));
    // A missing key is an invalid QVariant. Any other stored value goes to fromJson as bytes.
    if (!stored.isValid())
        return std::nullopt;
    return fromJson(stored.toByteArray());
}
