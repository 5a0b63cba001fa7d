// libsecret first: GLib uses "signals" as a name, which Qt headers define as a keyword.
#include <libsecret/secret.h>

#include "SecretServiceKeychain.h"

#include <QDebug>

namespace {

const SecretSchema *schema()
{
    static const SecretSchema quorvellaSchema = {
        "com.quorvella.app.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &quorvellaSchema;
}

// Logs the failure of one operation without the value: the error text of the
// Secret Service never carries the secret, and the account name is not secret.
void logError(const char *operation, const QString &account, GError *error)
{
    qWarning().noquote() << QStringLiteral("[Quorvella] keychain %1 of \"%2\" failed: %3")
                                .arg(QLatin1String(operation), account, QString::fromUtf8(error->message));
    g_error_free(error);
}

} // namespace

Keychain::Read SecretServiceKeychain::read(const QString &account)
{
    const QByteArray name = account.toUtf8();
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", Keychain::service, "account",
                                                name.constData(), nullptr);
    if (error) {
        logError("read", account, error);
        return {ReadStatus::Failed, {}};
    }
    if (!secret)
        return {ReadStatus::Missing, {}};
    const QByteArray bytes(secret);
    secret_password_free(secret);
    // A value that is not UTF-8 was not written by us: treat it as unreadable, never as absent.
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return {ReadStatus::Failed, {}};
    return {ReadStatus::Found, text};
}

bool SecretServiceKeychain::set(const QString &value, const QString &account)
{
    if (value.isEmpty())
        return remove(account);
    const QByteArray name = account.toUtf8();
    const QByteArray secret = value.toUtf8();
    const QByteArray label = QStringLiteral("Quorvella: %1").arg(account).toUtf8();
    GError *error = nullptr;
    // Storing with the same attributes replaces the existing item in one step.
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       secret.constData(), nullptr, &error, "service",
                                                       Keychain::service, "account", name.constData(), nullptr);
    if (error) {
        logError("write", account, error);
        return false;
    }
    return stored;
}

bool SecretServiceKeychain::remove(const QString &account)
{
    const QByteArray name = account.toUtf8();
    GError *error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", Keychain::service, "account",
                               name.constData(), nullptr);
    if (error) {
        logError("removal", account, error);
        return false;
    }
    return true;
}
