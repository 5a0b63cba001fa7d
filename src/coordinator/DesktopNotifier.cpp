#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>
#include <QtDebug>

namespace {
// Long enough for a busy server, short enough that a hung one does not stall the interface.
constexpr int callTimeoutMs = 2000;
} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : m_bus(std::move(bus)) {}

void DesktopNotifier::post(const QString &title, const QString &body, const QString &id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The default sound, as the notification's hint; -1 lets the server choose how long it shows.
    const QVariantMap hints{{QStringLiteral("suppress-sound"), false}};
    call << QStringLiteral("Quorvella") << m_serverIds.value(id, 0u) << QString() << title << body << QStringList()
         << hints << -1;
    const QDBusReply<uint> reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid()) {
        qInfo().noquote() << "[Quorvella] notification not shown: " + reply.error().name();
        return;
    }
    m_serverIds.insert(id, reply.value());
}
