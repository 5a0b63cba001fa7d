#pragma once

#include "CoordinatorPorts.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

// Posts notifications to the desktop's notification server (org.freedesktop.Notifications).
// A repeated id replaces the notification posted under it: the server's id of the last one is
// kept per id and handed back as the one to replace. Without a server the notification is lost
// and a line is logged. Posting returns at once; the server's answer arrives later on the
// main thread's event loop.
class DesktopNotifier : public Notifier {
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    void post(const QString &title, const QString &body, const QString &id) override;

private:
    QDBusConnection m_bus;
    QHash<QString, uint> m_serverIds;
    QObject m_replies; // the context of the pending answers: they are dropped with the notifier
};
