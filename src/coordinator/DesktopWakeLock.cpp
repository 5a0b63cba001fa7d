#include "DesktopWakeLock.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>
#include <QtDebug>

namespace {

constexpr int callTimeoutMs = 2000;
constexpr uint portalInhibitIdle = 8; // the portal's flag for "the session must not go idle"

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

} // namespace

DesktopWakeLock::DesktopWakeLock(QDBusConnection bus) : m_bus(std::move(bus)) {}

DesktopWakeLock::~DesktopWakeLock()
{
    release();
}

void DesktopWakeLock::acquire(const QString &reason)
{
    if (m_held)
        return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                                          QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("Quorvella") << reason;
    const QDBusReply<uint> cookie = m_bus.call(inhibit, QDBus::Block, callTimeoutMs);
    if (cookie.isValid()) {
        m_cookie = cookie.value();
        m_held = true;
        return;
    }

    QDBusMessage portal = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                         QStringLiteral("Inhibit"));
    portal << QString() << portalInhibitIdle << QVariantMap{{QStringLiteral("reason"), reason}};
    const QDBusReply<QDBusObjectPath> request = m_bus.call(portal, QDBus::Block, callTimeoutMs);
    if (request.isValid()) {
        m_portalRequest = request.value().path();
        m_held = true;
        return;
    }
    qWarning().noquote() << "[Quorvella] WakeLock: failed to acquire (" + cookie.error().name() + u'/' +
                                request.error().name() + u')';
}

void DesktopWakeLock::release()
{
    if (!m_held)
        return;
    if (m_portalRequest.isEmpty()) {
        QDBusMessage uninhibit = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                                                QStringLiteral("UnInhibit"));
        uninhibit << m_cookie;
        m_bus.call(uninhibit, QDBus::Block, callTimeoutMs);
    } else {
        m_bus.call(QDBusMessage::createMethodCall(portalService, m_portalRequest,
                                                  QStringLiteral("org.freedesktop.portal.Request"),
                                                  QStringLiteral("Close")),
                   QDBus::Block, callTimeoutMs);
    }
    m_held = false;
    m_cookie = 0;
    m_portalRequest.clear();
}
