#include "DesktopNotifier.h"

#include "Logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <QtDebug>

namespace {
// A server that has not answered by then is taken as absent; nothing waits for it meanwhile.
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
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), &m_replies);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_replies, [this, id](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            qCInfo(lcQuorvella).noquote() << "notification not shown: " + reply.error().name();
            return;
        }
        m_serverIds.insert(id, reply.value());
    });
}
