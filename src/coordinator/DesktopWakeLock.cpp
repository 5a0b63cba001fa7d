#include "DesktopWakeLock.h"

#include "Logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <QtDebug>

namespace {

// A service that has not answered by then is taken as absent; nothing waits for it meanwhile.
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

template <typename Reply>
void DesktopWakeLock::whenAnswered(const QDBusMessage &call, std::function<void(const Reply &)> handle)
{
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), &m_replies);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_replies,
                     [handle = std::move(handle)](QDBusPendingCallWatcher *done) {
                         done->deleteLater();
                         handle(Reply(*done));
                     });
}

void DesktopWakeLock::acquire(const QString &reason)
{
    if (m_wanted)
        return;
    m_wanted = true;
    // While an earlier request is still out, its answer serves this acquire.
    if (m_held || m_requesting)
        return;
    m_requesting = true;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                                          QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("Quorvella") << reason;
    whenAnswered<QDBusPendingReply<uint>>(inhibit, [this, reason](const QDBusPendingReply<uint> &cookie) {
        if (!cookie.isError()) {
            m_cookie = cookie.value();
            granted();
            return;
        }
        QDBusMessage portal = QDBusMessage::createMethodCall(
            portalService, QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Inhibit"),
            QStringLiteral("Inhibit"));
        portal << QString() << portalInhibitIdle << QVariantMap{{QStringLiteral("reason"), reason}};
        const QString screenSaverError = cookie.error().name();
        whenAnswered<QDBusPendingReply<QDBusObjectPath>>(
            portal, [this, screenSaverError](const QDBusPendingReply<QDBusObjectPath> &request) {
                if (!request.isError()) {
                    m_portalRequest = request.value().path();
                    granted();
                    return;
                }
                m_requesting = false;
                m_wanted = false;
                qCWarning(lcQuorvella).noquote() << "WakeLock: failed to acquire (" + screenSaverError + u'/' +
                                                        request.error().name() + u')';
            });
    });
}

void DesktopWakeLock::granted()
{
    m_requesting = false;
    m_held = true;
    // Released while the request was out: give it back at once.
    if (!m_wanted)
        giveBack();
}

void DesktopWakeLock::release()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    if (m_held)
        giveBack();
}

void DesktopWakeLock::giveBack()
{
    const QDBusMessage call = m_portalRequest.isEmpty()
        ? QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                         QStringLiteral("UnInhibit"))
              << m_cookie
        : QDBusMessage::createMethodCall(portalService, m_portalRequest, QStringLiteral("org.freedesktop.portal.Request"),
                                         QStringLiteral("Close"));
    // The answer is not needed: the lock counts as released either way.
    m_bus.asyncCall(call, callTimeoutMs);
    m_held = false;
    m_cookie = 0;
    m_portalRequest.clear();
}
