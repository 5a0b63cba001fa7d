/*
 * Keeps a copy of the calendar occurrences from twelve hours before now to twelve hours after,
 * read from Evolution Data Server on a worker thread, so that `events` only filters memory.
 * `requestAccess` does the first load and, if the source registry opened, starts the one-minute
 * timer whose `reload` replaces the copy. `load` visits each enabled calendar and expands its
 * recurrences through `addOccurrence`, which turns each instance into a `CalendarEvent`.
 * `m_loading` keeps reloads from overlapping each other, and a reload whose registry fails to open
 * keeps the old copy.
 */
#include "EdsCalendarSource.h"

#include <QPointer>
#include <QtConcurrent>
#include <qcorofuture.h>

#include <libecal/libecal.h>

namespace {

// How far around now the copy of the calendars reaches, and how often it is renewed.
constexpr qint64 windowSeconds = 12 * 60 * 60;
constexpr auto refreshInterval = std::chrono::minutes(1);
// How long to wait for a calendar that is not connected yet (a remote one) per load.
constexpr guint32 connectWaitSeconds = 2;

// Result of one load. `opened` says whether the source registry could be created, which
// `requestAccess` reports as the grant. `events` may be empty even when it opened.
struct Loaded {
    bool opened = false;
    QList<CalendarEvent> events;
};

// A null value stays absent rather than becoming an empty string, so an event without a location,
// description or summary keeps that field unset.
std::optional<QString> text(const char *value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

// Converts to a UTC instant. A time with its own zone is read in that zone, a floating one in the
// system zone: 09:00 floating on a machine set to UTC+2 becomes 07:00 UTC.
QDateTime dateTime(ICalTime *time)
{
    ICalTimezone *zone = i_cal_time_get_timezone(time);
    if (!zone)
        zone = e_cal_util_get_system_timezone(); // a floating time is the user's wall clock
    return QDateTime::fromSecsSinceEpoch(i_cal_time_as_timet_with_zone(time, zone), Qt::UTC);
}

// Callback for each generated instance; `data` is the list that `load` passes. A null start or
// end, or the null time, leaves that field unset, and `overlapping` then lets the event through.
// Every property and parameter fetched here is unreffed after use. Returning TRUE keeps generation
// going.
gboolean addOccurrence(ICalComponent *component, ICalTime *start, ICalTime *end, gpointer data,
                       GCancellable *, GError **)
{
    CalendarEvent event;
    if (start && !i_cal_time_is_null_time(start))
        event.start = dateTime(start);
    if (end && !i_cal_time_is_null_time(end))
        event.end = dateTime(end);
    if (ICalProperty *url = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY)) {
        if (const char *value = i_cal_property_get_url(url))
            event.url = QUrl(QString::fromUtf8(value));
        g_object_unref(url);
    }
    event.location = text(i_cal_component_get_location(component));
    event.notes = text(i_cal_component_get_description(component));
    event.title = text(i_cal_component_get_summary(component));
    // An attendee without a CN parameter still appends an absent name, so the list's length is the
    // attendee count.
    for (ICalProperty *attendee = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY); attendee;) {
        std::optional<QString> name;
        if (ICalParameter *cn = i_cal_property_get_first_parameter(attendee, I_CAL_CN_PARAMETER)) {
            name = text(i_cal_parameter_get_cn(cn));
            g_object_unref(cn);
        }
        event.attendees.append(name);
        g_object_unref(attendee);
        attendee = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY);
    }
    static_cast<QList<CalendarEvent> *>(data)->append(std::move(event));
    return TRUE;
}

// Runs on a worker thread, with its own GLib context so that nothing the calendar
// library sets up lands on the main thread's.
Loaded load(QDateTime from, QDateTime to)
{
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Loaded loaded;
    if (ESourceRegistry *registry = e_source_registry_new_sync(nullptr, nullptr)) {
        loaded.opened = true;
        GList *sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
        for (GList *item = sources; item; item = item->next) {
            // A calendar that cannot connect within `connectWaitSeconds` is skipped. The others
            // still load, and `opened` stays true.
            EClient *client = e_cal_client_connect_sync(E_SOURCE(item->data), E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                        connectWaitSeconds, nullptr, nullptr);
            if (!client)
                continue;
            // The window goes in as epoch seconds, now minus and plus 43,200. Every calendar
            // appends to the same list.
            e_cal_client_generate_instances_sync(E_CAL_CLIENT(client), from.toSecsSinceEpoch(),
                                                 to.toSecsSinceEpoch(), nullptr, &addOccurrence, &loaded.events);
            g_object_unref(client);
        }
        g_list_free_full(sources, g_object_unref);
        g_object_unref(registry);
    }
    // Popped only after every client and the registry have been unreffed, so nothing they set up
    // outlives the context.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return loaded;
}

// An event is kept when it touches [from, to] inclusive: one from 10:00 to 11:00 matches a query
// from 11:00 to 12:00. An event missing its start or its end always passes.
QList<CalendarEvent> overlapping(const QList<CalendarEvent> &events, const QDateTime &from, const QDateTime &to)
{
    QList<CalendarEvent> result;
    for (const CalendarEvent &event : events)
        if (!event.start || !event.end || (*event.end >= from && *event.start <= to))
            result.append(event);
    return result;
}

} // namespace

EdsCalendarSource::EdsCalendarSource(QObject *parent) : QObject(parent)
{
    m_refresh.setInterval(refreshInterval);
    connect(&m_refresh, &QTimer::timeout, this, &EdsCalendarSource::reload);
}

QCoro::Task<bool> EdsCalendarSource::requestAccess()
{
    QPointer<EdsCalendarSource> self(this);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Awaited from a named local: GCC 12 destroys temporaries of a co_await expression twice.
    QFuture<Loaded> loading = QtConcurrent::run(&load, now.addSecs(-windowSeconds), now.addSecs(windowSeconds));
    const Loaded loaded = co_await loading;
    // The QPointer reports whether this object was destroyed while the worker ran. If it was,
    // nothing is stored and false is returned.
    if (!self)
        co_return false;
    m_events = loaded.events;
    // The refresh timer starts only when the registry opened, so a failure here leaves no periodic
    // reload running.
    if (loaded.opened)
        m_refresh.start();
    co_return loaded.opened;
}

QList<CalendarEvent> EdsCalendarSource::events(const QDateTime &from, const QDateTime &to) const
{
    return overlapping(m_events, from, to);
}

void EdsCalendarSource::reload()
{
    // A timer tick that comes while the previous load still runs is dropped.
    if (m_loading)
        return;
    m_loading = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QtConcurrent::run(&load, now.addSecs(-windowSeconds), now.addSecs(windowSeconds))
        .then(this, [this](const Loaded &loaded) {
            m_loading = false;
            if (loaded.opened)
                m_events = loaded.events;
        });
}
