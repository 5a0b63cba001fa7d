#pragma once

#include "CalendarSource.h"
#include "MeetingContext.h"
#include "MicrophoneActivity.h"
#include "RunningApps.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

// Decides, without the user's help, whether an online meeting is running: the
// microphone is in use AND a native meeting client runs or the calendar holds an
// event happening now with a meeting link. A meeting in a browser counts only through
// its calendar event.
//
// Lives on the main thread. After `start()` it decides afresh at every change of a
// signal (microphone, program launch or quit, the calendar's access answer) and every
// 20 seconds; there is no hysteresis. The platform services must outlive it.
class MeetingDetector : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInMeeting READ isInMeeting NOTIFY isInMeetingChanged)
    Q_PROPERTY(MeetingContext context READ context NOTIFY contextChanged)

public:
    using Clock = std::function<QDateTime()>;

    MeetingDetector(MicrophoneActivity &microphone, RunningApps &apps, CalendarSource &calendar,
                    Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);

    // Asks for calendar access, starts listening and the 20-second timer, and decides
    // once at once (before the calendar's answer). Call once.
    void start();

    bool isInMeeting() const { return m_isInMeeting; }
    // Also set while no meeting runs, e.g. a client that is open but not in a call.
    // Within one decision it changes before `isInMeeting`.
    MeetingContext context() const { return m_context; }

signals:
    void isInMeetingChanged(bool isInMeeting);
    void contextChanged(const MeetingContext &context);

private:
    struct CalendarMeeting {
        QString platform;
        std::optional<QString> title;
        QStringList attendees;
    };

    QCoro::Task<> requestCalendarAccess();
    void evaluateLater();
    void evaluate();
    std::optional<QString> runningMeetingApp() const;
    std::optional<CalendarMeeting> currentCalendarMeeting() const;

    MicrophoneActivity &m_microphone;
    RunningApps &m_apps;
    CalendarSource &m_calendar;
    Clock m_clock;
    bool m_isInMeeting = false;
    MeetingContext m_context;
    bool m_calendarGranted = false;
    QTimer m_pollTimer;
};

// The meeting platform whose link occurs in a calendar event's text, tried in the
// order Zoom, Google Meet, Microsoft Teams (business, then consumer); absent when none.
std::optional<QString> meetingPlatformOfLink(const QString &eventText);
