// libsecret first: GLib uses "signals" as a name, which Qt headers define as a keyword.
#include <libsecret/secret.h>

#include "SecretServiceKeychain.h"

#include "Logging.h"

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
    qCWarning(lcQuorvella).noquote() << QStringLiteral("keychain %1 of \"%2\" failed: %3")
                                            .arg(QLatin1String(operation), account, QString::fromUtf8(error->message));
    g_error_free(error);
}

void logLocked(const char *operation, const QString &account)
{
    qCWarning(lcQuorvella).noquote() << QStringLiteral("keychain %1 of \"%2\" failed: the keyring is locked")
                                            .arg(QLatin1String(operation), account);
}

// Every item of an account, in any collection. Locked collections are asked to unlock
// (the desktop may prompt the user); an item still locked afterwards stays in the list.
struct MatchingItems {
    GList *items = nullptr;
    bool searched = false;

    MatchingItems(const QString &account, SecretSearchFlags extraFlags)
    {
        const QByteArray name = account.toUtf8();
        GHashTable *attributes = secret_attributes_build(schema(), "service", Keychain::service, "account",
                                                         name.constData(), nullptr);
        GError *error = nullptr;
        items = secret_service_search_sync(nullptr, schema(), attributes,
                                           SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extraFlags),
                                           nullptr, &error);
        g_hash_table_unref(attributes);
        if (error)
            logError("search", account, error);
        else
            searched = true;
    }
    ~MatchingItems() { g_list_free_full(items, g_object_unref); }
    MatchingItems(const MatchingItems &) = delete;
    MatchingItems &operator=(const MatchingItems &) = delete;

    bool anyLocked(const QString &account, const char *operation) const
    {
        for (GList *item = items; item; item = item->next) {
            if (secret_item_get_locked(SECRET_ITEM(item->data))) {
                logLocked(operation, account);
                return true;
            }
        }
        return false;
    }
};

// The object path of the collection `set` writes to, with a trailing "/" so it prefixes the
// paths of its items; empty when the service names no default collection.
QByteArray defaultCollectionPrefix()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error)
            g_error_free(error);
        return {};
    }
    SecretCollection *collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    if (!collection) {
        if (error)
            g_error_free(error);
        return {};
    }
    QByteArray prefix(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)));
    g_object_unref(collection);
    return prefix + '/';
}

bool isInCollection(GList *item, const QByteArray &collectionPrefix)
{
    return !collectionPrefix.isEmpty()
        && QByteArray(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item->data))).startsWith(collectionPrefix);
}

} // namespace

Keychain::Read SecretServiceKeychain::read(const QString &account)
{
    const MatchingItems matches(account, SECRET_SEARCH_LOAD_SECRETS);
    if (!matches.searched)
        return {ReadStatus::Failed, {}};
    if (!matches.items)
        return {ReadStatus::Missing, {}};
    // `set` writes the default collection: its item is the current value, whatever an older
    // one left in another collection says.
    const QByteArray defaultPrefix = defaultCollectionPrefix();
    GList *current = nullptr;
    for (GList *item = matches.items; item && !current; item = item->next) {
        if (isInCollection(item, defaultPrefix))
            current = item;
    }
    // A locked collection hides its secrets, not its items: a match left locked is unknown, never absent.
    if (current ? secret_item_get_locked(SECRET_ITEM(current->data)) : matches.anyLocked(account, "read")) {
        if (current)
            logLocked("read", account);
        return {ReadStatus::Failed, {}};
    }
    GList *chosen = current ? current : matches.items;
    SecretValue *secret = secret_item_get_secret(SECRET_ITEM(chosen->data));
    if (!secret)
        return {ReadStatus::Failed, {}};
    gsize length = 0;
    const gchar *data = secret_value_get(secret, &length);
    const QByteArray bytes(data, qsizetype(length));
    const bool isText = qstrcmp(secret_value_get_content_type(secret), "text/plain") == 0;
    secret_value_unref(secret);
    // A value that is not UTF-8 text was not written by us: treat it as unreadable, never as absent.
    QString text = QString::fromUtf8(bytes);
    if (!isText || text.toUtf8() != bytes)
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
    if (!stored)
        return false;
    // An account holds one item: older ones another collection kept (written by an earlier
    // version, or moved there by the user) go, so no reader meets two values.
    const QByteArray defaultPrefix = defaultCollectionPrefix();
    const MatchingItems matches(account, SECRET_SEARCH_NONE);
    for (GList *item = matches.items; item; item = item->next) {
        if (isInCollection(item, defaultPrefix))
            continue;
        GError *removalError = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(item->data), nullptr, &removalError) && removalError)
            logError("removal of an older item", account, removalError);
    }
    return true;
}

bool SecretServiceKeychain::remove(const QString &account)
{
    const MatchingItems matches(account, SECRET_SEARCH_NONE);
    if (!matches.searched || matches.anyLocked(account, "removal"))
        return false;
    bool removed = true;
    for (GList *item = matches.items; item; item = item->next) {
        GError *error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(item->data), nullptr, &error)) {
            if (error)
                logError("removal", account, error);
            removed = false;
        }
    }
    return removed;
}
