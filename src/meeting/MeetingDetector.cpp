#include "MeetingDetector.h"

#include "Logging.h"
#include "MeetingApps.h"

#include <QDebug>
#include <QPointer>
#include <array>
#include <chrono>

namespace {

constexpr auto pollInterval = std::chrono::seconds(20);
// Events are asked for this far around now; only those spanning now count.
constexpr qint64 calendarWindowSeconds = 120;

// Host names (or their leading labels) of the platforms' meeting links, in lower case.
struct LinkKind {
    const char *fragment;
    const char *platform;
};
constexpr std::array<LinkKind, 4> linkKinds{{
    {"zoom.us", "Zoom"},
    {"meet.google.com", "Google Meet"},
    {"teams.microsoft", "Microsoft Teams"},
    {"teams.live", "Microsoft Teams"},
}};

} // namespace

std::optional<QString> meetingPlatformOfLink(const QString &eventText)
{
    for (const LinkKind &kind : linkKinds)
        if (eventText.contains(QLatin1String(kind.fragment)))
            return QString::fromLatin1(kind.platform);
    return std::nullopt;
}

MeetingDetector::MeetingDetector(MicrophoneActivity &microphone, RunningApps &apps, CalendarSource &calendar,
                                 Clock clock, QObject *parent)
    : QObject(parent), m_microphone(microphone), m_apps(apps), m_calendar(calendar), m_clock(std::move(clock))
{
    m_pollTimer.setInterval(pollInterval);
}

void MeetingDetector::start()
{
    requestCalendarAccess();
    // Every signal hands over to a later pass of the event loop, so decisions never
    // nest inside one another.
    connect(&m_microphone, &MicrophoneActivity::changed, this, [this] {
        // A client launched just before the call took the microphone may not be listed
        // yet: the list is brought up to date before this decision.
        m_apps.refresh();
        evaluateLater();
    });
    connect(&m_apps, &RunningApps::launched, this, &MeetingDetector::evaluateLater);
    connect(&m_apps, &RunningApps::terminated, this, &MeetingDetector::evaluateLater);
    connect(&m_pollTimer, &QTimer::timeout, this, &MeetingDetector::evaluate);
    m_pollTimer.start();
    evaluate();
}

QCoro::Task<> MeetingDetector::requestCalendarAccess()
{
    QPointer<MeetingDetector> self(this);
    bool granted = false;
    try {
        granted = co_await m_calendar.requestAccess();
    } catch (const std::exception &error) {
        qCWarning(lcQuorvella).noquote() << "MeetingDetector: calendar access failed:" << error.what();
    }
    if (!self)
        co_return;
    QMetaObject::invokeMethod(
        this,
        [this, granted] {
            m_calendarGranted = granted;
            evaluate();
        },
        Qt::QueuedConnection);
}

void MeetingDetector::evaluateLater()
{
    QMetaObject::invokeMethod(this, &MeetingDetector::evaluate, Qt::QueuedConnection);
}

void MeetingDetector::evaluate()
{
    const bool mic = m_microphone.inUse();
    const std::optional<QString> app = runningMeetingApp();
    const std::optional<CalendarMeeting> cal = currentCalendarMeeting();
    const bool isIn = mic && (app || cal);

    // The calendar wins over a running client: it also knows the title and attendees.
    MeetingContext context;
    if (cal) {
        context.title = cal->title;
        context.platform = cal->platform;
        context.attendees = cal->attendees;
    } else {
        context.platform = app;
    }

    // The context first, so that an observer of the verdict reads this decision's context.
    if (context != m_context) {
        m_context = context;
        Q_EMIT contextChanged(m_context);
    }
    if (isIn != m_isInMeeting) {
        m_isInMeeting = isIn;
        const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        qCInfo(lcQuorvella).noquote() << QStringLiteral("MeetingDetector: isInMeeting=%1 platform=%2 mic=%3 app=%4 cal=%5")
                                             .arg(flag(isIn), m_context.platform.value_or(QStringLiteral("?")), flag(mic),
                                                  app.value_or(QStringLiteral("-")), flag(cal.has_value()));
        Q_EMIT isInMeetingChanged(m_isInMeeting);
    }
}

std::optional<QString> MeetingDetector::runningMeetingApp() const
{
    for (const RunningApp &app : m_apps.applications())
        if (const auto bundle = MeetingApps::bundleIdentifier(app, MeetingApps::natives()))
            return MeetingApps::platformName(*bundle);
    return std::nullopt;
}

std::optional<MeetingDetector::CalendarMeeting> MeetingDetector::currentCalendarMeeting() const
{
    if (!m_calendarGranted)
        return std::nullopt;
    const QDateTime now = m_clock();
    const QList<CalendarEvent> events =
        m_calendar.events(now.addSecs(-calendarWindowSeconds), now.addSecs(calendarWindowSeconds));
    for (const CalendarEvent &event : events) {
        if (!event.start || !event.end)
            continue;
        if (now < *event.start || *event.end < now)
            continue; // only an event that spans now counts
        QStringList parts;
        if (event.url)
            parts.append(event.url->toString());
        if (event.location)
            parts.append(*event.location);
        if (event.notes)
            parts.append(*event.notes);
        const std::optional<QString> platform = meetingPlatformOfLink(parts.join(QLatin1Char(' ')).toLower());
        if (!platform)
            continue;
        CalendarMeeting meeting{*platform, event.title, {}};
        for (const std::optional<QString> &name : event.attendees)
            if (name)
                meeting.attendees.append(*name);
        return meeting;
    }
    return std::nullopt;
}
