#include "EdsCalendarSource.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <qcorotask.h>

// The calendar source against a real Evolution Data Server: scripts/test-session lets the
// session bus start it in the throw-away home, where this test puts a local calendar.
namespace {

const QDateTime now = QDateTime::currentDateTimeUtc();
// Whole minutes, as iCalendar writes them, an hour from now.
const QDateTime meeting = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() / 60 * 60 + 60 * 60, Qt::UTC);

QByteArray stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// A daily meeting that began two days ago (today's is the third), an event with nothing but
// its times, and one beyond the day around now that the source reads.
QByteArray calendar()
{
    return "BEGIN:VCALENDAR\r\n"
           "VERSION:2.0\r\n"
           "PRODID:-//Quorvella//Tests//EN\r\n"
           "BEGIN:VEVENT\r\n"
           "UID:standup\r\n"
           "DTSTAMP:" + stamp(now) + "\r\n"
           "DTSTART:" + stamp(meeting.addDays(-2)) + "\r\n"
           "DTEND:" + stamp(meeting.addDays(-2).addSecs(30 * 60)) + "\r\n"
           "RRULE:FREQ=DAILY;COUNT=5\r\n"
           "SUMMARY:Standup\r\n"
           "LOCATION:https://meet.google.com/abc-defg-hij\r\n"
           "DESCRIPTION:Daily sync\r\n"
           "URL:https://example.com/agenda\r\n"
           "ATTENDEE;CN=Ann Lee:mailto:ann@example.com\r\n"
           "ATTENDEE:mailto:nobody@example.com\r\n"
           "ATTENDEE;CN=Bob:mailto:bob@example.com\r\n"
           "END:VEVENT\r\n"
           "BEGIN:VEVENT\r\n"
           "UID:bare\r\n"
           "DTSTAMP:" + stamp(now) + "\r\n"
           "DTSTART:" + stamp(meeting.addSecs(-2 * 60 * 60)) + "\r\n"
           "DTEND:" + stamp(meeting.addSecs(-2 * 60 * 60 + 15 * 60)) + "\r\n"
           "END:VEVENT\r\n"
           "BEGIN:VEVENT\r\n"
           "UID:later\r\n"
           "DTSTAMP:" + stamp(now) + "\r\n"
           "DTSTART:" + stamp(meeting.addDays(3)) + "\r\n"
           "DTEND:" + stamp(meeting.addDays(3).addSecs(60 * 60)) + "\r\n"
           "SUMMARY:Out of the window\r\n"
           "END:VEVENT\r\n"
           "END:VCALENDAR\r\n";
}

bool write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

class TestEdsCalendar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Only inside the test session: elsewhere the calendar would land in the user's own.
        if (qEnvironmentVariableIsEmpty("QUORVELLA_TEST_EDS")) {
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("No Evolution Data Server in the test session (scripts/test-session lets the bus start one).");
            QSKIP("No Evolution Data Server of the tests' own (run the tests through scripts/test).");
        }
        // The local backend keeps a calendar's events in <data>/evolution/calendar/<uid>/calendar.ics.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(write(config + QStringLiteral("/evolution/sources/quorvella-test.source"),
                      "[Data Source]\n"
                      "DisplayName=Work\n"
                      "Enabled=true\n"
                      "Parent=local-stub\n"
                      "\n"
                      "[Calendar]\n"
                      "BackendName=local\n"));
        QVERIFY(write(data + QStringLiteral("/evolution/calendar/quorvella-test/calendar.ics"), calendar()));
    }

    void readsTheOccurrencesAroundNow()
    {
        EdsCalendarSource source;
        QVERIFY(QCoro::waitFor(source.requestAccess()));
        // The first read starts the calendar service; on a busy machine it may answer after
        // the read's wait for it, and the calendar shows at a later read, as the app's own
        // reload each minute would find it.
        for (int read = 1; read < 15 && source.events(now.addDays(-1), now.addDays(1)).isEmpty(); ++read)
            QVERIFY(QCoro::waitFor(source.requestAccess()));

        const QList<CalendarEvent> events = source.events(now.addDays(-1), now.addDays(1));
        QCOMPARE(events.size(), 2);

        CalendarEvent standup;
        standup.start = meeting;
        standup.end = meeting.addSecs(30 * 60);
        standup.url = QUrl(QStringLiteral("https://example.com/agenda"));
        standup.location = QStringLiteral("https://meet.google.com/abc-defg-hij");
        standup.notes = QStringLiteral("Daily sync");
        standup.title = QStringLiteral("Standup");
        standup.attendees = {QStringLiteral("Ann Lee"), std::nullopt, QStringLiteral("Bob")};
        QVERIFY(events.contains(standup));

        CalendarEvent bare;
        bare.start = meeting.addSecs(-2 * 60 * 60);
        bare.end = meeting.addSecs(-2 * 60 * 60 + 15 * 60);
        QVERIFY(events.contains(bare));

        // A query answers only the occurrences that overlap it.
        QCOMPARE(source.events(meeting.addSecs(-5 * 60), meeting), QList<CalendarEvent>{standup});
        QVERIFY(source.events(meeting.addSecs(60 * 60), meeting.addSecs(2 * 60 * 60)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEdsCalendar)
#include "tst_eds_calendar.moc"
