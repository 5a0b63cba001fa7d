#pragma once

#include "CoordinatorPorts.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

class QDBusMessage;

// Keeps the display awake through the screen saver's inhibition (org.freedesktop.ScreenSaver
// Inhibit/UnInhibit), or, where no screen saver answers, the desktop portal's idle inhibition.
// Acquire and release return at once: the lock is held from the service's answer on, and one
// released before that answer is given back as soon as it arrives. A failed acquire is logged
// and leaves the lock not held. Main thread.
class DesktopWakeLock : public WakeLock {
public:
    explicit DesktopWakeLock(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DesktopWakeLock() override;

    void acquire(const QString &reason) override;
    void release() override;
    // Whether the desktop has granted the lock (and it has not been released since).
    bool isHeld() const override { return m_held; }

private:
    template <typename Reply>
    void whenAnswered(const QDBusMessage &call, std::function<void(const Reply &)> handle);
    void granted();
    void giveBack();

    QDBusConnection m_bus;
    uint m_cookie = 0;         // the screen saver's cookie while held through it
    QString m_portalRequest;   // the portal's request object while held through it
    bool m_wanted = false;     // acquired and not released since
    bool m_requesting = false; // an acquire's request is out
    bool m_held = false;
    QObject m_replies; // the context of the pending answers: they are dropped with the lock
};
