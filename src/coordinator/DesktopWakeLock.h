#pragma once

#include "CoordinatorPorts.h"

#include <QDBusConnection>
#include <QString>

// Keeps the display awake through the screen saver's inhibition (org.freedesktop.ScreenSaver
// Inhibit/UnInhibit), or, where no screen saver answers, the desktop portal's idle inhibition.
// A failed acquire is logged and leaves the lock not held. Main thread.
class DesktopWakeLock : public WakeLock {
public:
    explicit DesktopWakeLock(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DesktopWakeLock() override;

    void acquire(const QString &reason) override;
    void release() override;
    bool isHeld() const override { return m_held; }

private:
    QDBusConnection m_bus;
    uint m_cookie = 0;       // the screen saver's cookie while held through it
    QString m_portalRequest; // the portal's request object while held through it
    bool m_held = false;
};
