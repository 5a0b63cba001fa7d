#include "DesktopServices.h"

#include "DesktopHandOver.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QClipboard>

namespace {

constexpr int busTimeoutMs = 2000;

} // namespace

bool DesktopUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void SystemClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString SystemClipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}

QCoro::Task<bool> FileManagerReveal::reveal(QString filePath)
{
    const QFileInfo file(filePath);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusPendingCall showing = bus.asyncCall(call, busTimeoutMs);
    const QDBusMessage reply = co_await showing;
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return true;
    const QStringList folder{file.absolutePath()};
    const QString opener = QStringLiteral("xdg-open");
    co_return co_await handOverToDesktop(opener, folder);
}

QCoro::Task<bool> XdgMailComposer::composeWithAttachment(QString subject, QString filePath)
{
    const QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                                QStringLiteral("--attach"), QFileInfo(filePath).absoluteFilePath()};
    const QString composer = QStringLiteral("xdg-email");
    co_return co_await handOverToDesktop(composer, arguments);
}

PortalReduceMotion::PortalReduceMotion(QObject *parent) : ReduceMotion(parent)
{
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // QtDBus finds the slot's parameter types by name: unless the variant's type is registered
    // first, the connection fails, no match rule is added and no change ever arrives.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));

    // Asked without waiting: the window opens with animations on and follows the answer, so a
    // portal that is slow or never answers does not hold up the start.
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, settings, QStringLiteral("Read"));
    read << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    auto *answer = new QDBusPendingCallWatcher(bus.asyncCall(read, busTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // A change announced meanwhile is newer than what the read saw.
        if (!m_changeSeen && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(reply.arguments().constFirst());
    });
}

void PortalReduceMotion::settingChanged(const QString &settingsNamespace, const QString &key, const QDBusVariant &value)
{
    if (settingsNamespace == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations")) {
        m_changeSeen = true;
        apply(QVariant::fromValue(value));
    }
}

void PortalReduceMotion::apply(const QVariant &enableAnimations)
{
    // The portal wraps the value in one or two variants.
    QVariant value = enableAnimations;
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::Bool)
        return;
    const bool reduce = !value.toBool();
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged();
}

bool DBusNotificationServer::isAvailable()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    const QString name = QStringLiteral("org.freedesktop.Notifications");
    if (bus->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}
