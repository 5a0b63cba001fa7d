#pragma once

#include "CalendarSource.h"

#include <QObject>
#include <QTimer>

// The user's calendars as Evolution Data Server holds them (the desktop's own
// calendars, including those of online accounts). Access counts as granted when the
// calendar registry can be opened; there is no separate permission on this platform.
//
// Queries must stay cheap, since the meeting detector makes one on the main thread at
// every evaluation: the occurrences of the next and the last hours are read on a worker
// thread once a minute and `events` answers from that copy.
class EdsCalendarSource : public QObject, public CalendarSource {
    Q_OBJECT
public:
    explicit EdsCalendarSource(QObject *parent = nullptr);

    QCoro::Task<bool> requestAccess() override;
    QList<CalendarEvent> events(const QDateTime &from, const QDateTime &to) const override;

private:
    void reload();

    QTimer m_refresh;
    bool m_loading = false;
    QList<CalendarEvent> m_events;
};
