#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <optional>

class QSettings;

// The signed-in user as the account service names it. QML reads the fields by name.
struct AuthUser {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString name MEMBER name)
public:
    QString id;
    QString email;
    QString name; // may be empty

    friend bool operator==(const AuthUser &, const AuthUser &) = default;

    // One compact JSON object with the members "id", "email" and "name".
    QByteArray toJson() const;
    // Needs all three members as texts; other members are ignored.
    static std::optional<AuthUser> fromJson(const QByteArray &json);

    // The user-defaults key of the cached record.
    static constexpr const char *cacheKey = "authUser";
    // The user cached by the account service, or nothing when the entry is absent or does
    // not decode.
    static std::optional<AuthUser> cached(const QSettings &defaults);
};

Q_DECLARE_METATYPE(AuthUser)
