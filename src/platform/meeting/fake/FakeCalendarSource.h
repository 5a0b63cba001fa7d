#pragma once

#include "CalendarSource.h"

// A calendar with events set by hand. `events` applies the overlap rule of a real
// calendar query, and answers nothing without access.
class FakeCalendarSource : public CalendarSource {
public:
    QCoro::Task<bool> requestAccess() override
    {
        ++accessRequests;
        m_granted = grantAccess;
        co_return grantAccess;
    }

    QList<CalendarEvent> events(const QDateTime &from, const QDateTime &to) const override
    {
        QList<CalendarEvent> overlapping;
        if (!m_granted)
            return overlapping;
        for (const CalendarEvent &event : allEvents) {
            if (event.start && event.end && (*event.end < from || *event.start > to))
                continue;
            overlapping.append(event);
        }
        return overlapping;
    }

    bool grantAccess = true;
    int accessRequests = 0;
    QList<CalendarEvent> allEvents;

private:
    bool m_granted = false;
};
