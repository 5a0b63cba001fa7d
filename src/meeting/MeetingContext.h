#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// What the meeting detector knows about the running meeting. The empty context (no
// title, no platform, no attendees) stands for "nothing found".
struct MeetingContext {
    Q_GADGET
    Q_PROPERTY(QString title READ titleText)
    Q_PROPERTY(QString platform READ platformText)
    Q_PROPERTY(QStringList attendees MEMBER attendees)

public:
    std::optional<QString> title;    // the calendar event's title
    std::optional<QString> platform; // "Zoom", "Google Meet", "Microsoft Teams" or "Webex"
    QStringList attendees;           // the calendar event's attendee names, in its order

    // For views, which have no absent value: empty text when absent.
    QString titleText() const { return title.value_or(QString()); }
    QString platformText() const { return platform.value_or(QString()); }

    friend bool operator==(const MeetingContext &, const MeetingContext &) = default;
};
Q_DECLARE_METATYPE(MeetingContext)
