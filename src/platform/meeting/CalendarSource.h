#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <qcorotask.h>
#include <optional>

// One event (or one occurrence of a repeating event) of the user's calendars.
struct CalendarEvent {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    std::optional<QUrl> url;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QString> title;
    QList<std::optional<QString>> attendees; // each attendee's name, absent when it has none

    friend bool operator==(const CalendarEvent &, const CalendarEvent &) = default;
};

// The user's calendars. Main thread.
class CalendarSource {
public:
    virtual ~CalendarSource() = default;

    // Asks for read access to the calendars; true when it is granted.
    virtual QCoro::Task<bool> requestAccess() = 0;

    // The events of all calendars that overlap [from, to], in the calendars' order.
    // Empty without access.
    virtual QList<CalendarEvent> events(const QDateTime &from, const QDateTime &to) const = 0;
};
