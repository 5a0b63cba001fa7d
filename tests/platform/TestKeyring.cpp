#include "TestKeyring.h"

#include "Keychain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace {

const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString password = QStringLiteral("locked-keyring-test");

QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(secrets, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message);
}

// The Secret Service's (oayays) secret struct, sent in the clear over the "plain" session.
QVariant secret(const QDBusObjectPath &session, const QString &value)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << session << QByteArray() << value.toUtf8() << QStringLiteral("text/plain");
    argument.endStructure();
    return QVariant::fromValue(argument);
}

QDBusObjectPath firstPath(const QDBusMessage &reply, int index)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() <= index)
        return {};
    return reply.arguments().at(index).value<QDBusObjectPath>();
}

} // namespace

TestKeyring::TestKeyring()
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QDBusMessage opened = call(servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                                     QStringLiteral("OpenSession"),
                                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    m_session = firstPath(opened, 1);
    if (m_session.path().isEmpty())
        return;
    const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                                  QStringLiteral("Quorvella locked-keyring test")}};
    m_collection = firstPath(call(servicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                  QStringLiteral("CreateWithMasterPassword"),
                                  {properties, secret(m_session, password)}),
                             0);
}

TestKeyring::~TestKeyring()
{
    if (!m_previousDefault.path().isEmpty())
        call(servicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SetAlias"),
             {QStringLiteral("default"), QVariant::fromValue(m_previousDefault)});
    if (isValid())
        call(m_collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Delete"), {});
}

bool TestKeyring::store(const QString &account, const QString &value)
{
    QMap<QString, QString> attributes{{QStringLiteral("service"), QLatin1String(Keychain::service)},
                                      {QStringLiteral("account"), account}};
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("Quorvella: %1").arg(account)},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)},
    };
    const QDBusMessage reply = call(m_collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"),
                                    QStringLiteral("CreateItem"), {properties, secret(m_session, value), true});
    return !firstPath(reply, 0).path().isEmpty();
}

int TestKeyring::itemCount(const QString &account)
{
    const QMap<QString, QString> attributes{{QStringLiteral("service"), QLatin1String(Keychain::service)},
                                            {QStringLiteral("account"), account}};
    const QDBusMessage reply = call(servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                                    QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    const auto paths = [](const QVariant &list) { return qdbus_cast<QList<QDBusObjectPath>>(list).size(); };
    return int(paths(reply.arguments().at(0)) + paths(reply.arguments().at(1)));
}

bool TestKeyring::makeDefault()
{
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    m_previousDefault = firstPath(call(servicePath, service, QStringLiteral("ReadAlias"), {QStringLiteral("default")}), 0);
    const QDBusMessage reply = call(servicePath, service, QStringLiteral("SetAlias"),
                                    {QStringLiteral("default"), QVariant::fromValue(m_collection)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TestKeyring::lock()
{
    const QDBusMessage reply = call(servicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                                    {QVariant::fromValue(QList<QDBusObjectPath>{m_collection})});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TestKeyring::unlock()
{
    const QDBusMessage reply = call(servicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                    QStringLiteral("UnlockWithMasterPassword"), {QVariant::fromValue(m_collection),
                                                                                 secret(m_session, password)});
    return reply.type() == QDBusMessage::ReplyMessage;
}
