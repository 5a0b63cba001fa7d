#include "EdsCalendarSource.h"

#include <QTest>

namespace {

const QByteArray calendar = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Quorvella//Tests//EN
BEGIN:VEVENT
UID:standup
DTSTART:20260302T093000Z
DTEND:20260302T100000Z
RRULE:FREQ=DAILY;COUNT=5
SUMMARY:Standup
LOCATION:https://meet.google.com/abc-defg-hij
DESCRIPTION:Daily sync
URL:https://example.com/agenda
ATTENDEE;CN=Ann Lee:mailto:ann@example.com
ATTENDEE:mailto:nobody@example.com
ATTENDEE;CN=Bob:mailto:bob@example.com
END:VEVENT
BEGIN:VEVENT
UID:bare
DTSTART:20260304T090000Z
DTEND:20260304T091500Z
END:VEVENT
BEGIN:VEVENT
UID:later
DTSTART:20260310T090000Z
DTEND:20260310T100000Z
SUMMARY:Out of the window
END:VEVENT
END:VCALENDAR
)";

QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

} // namespace

class TestEdsCalendar : public QObject {
    Q_OBJECT

private slots:
    void convertsOccurrences()
    {
        const QList<CalendarEvent> events = eventsFromICalendar(calendar, at(4, 0, 0), at(5, 0, 0));
        QCOMPARE(events.size(), 2);

        CalendarEvent standup;
        standup.start = at(4, 9, 30); // the third daily occurrence
        standup.end = at(4, 10, 0);
        standup.url = QUrl(QStringLiteral("https://example.com/agenda"));
        standup.location = QStringLiteral("https://meet.google.com/abc-defg-hij");
        standup.notes = QStringLiteral("Daily sync");
        standup.title = QStringLiteral("Standup");
        standup.attendees = {QStringLiteral("Ann Lee"), std::nullopt, QStringLiteral("Bob")};
        QVERIFY(events.contains(standup));

        CalendarEvent bare;
        bare.start = at(4, 9, 0);
        bare.end = at(4, 9, 15);
        QVERIFY(events.contains(bare));
    }

    void rejectsWhatDoesNotParse()
    {
        QVERIFY(eventsFromICalendar("not a calendar", at(1, 0, 0), at(30, 0, 0)).isEmpty());
        QVERIFY(eventsFromICalendar("", at(1, 0, 0), at(30, 0, 0)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEdsCalendar)
#include "tst_eds_calendar.moc"
