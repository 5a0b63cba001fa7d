/*
 * Drives MeetingDetector with fake microphone, running-apps and calendar sources and a clock the
 * test sets, then checks its verdict, its context, its signals and its log lines. Each test fills
 * the fakes first, then calls start() and lets queued answers arrive with settle(); later changes
 * to a fake are followed by another settle(). A data-driven test covers the verdict and context
 * for many mixes of microphone state, native clients and calendar links. The other tests check
 * timing: one log line per change, the first decision coming before the calendar's answer, and the
 * context emptying before the verdict turns false.
 */
#include "FakeCalendarSource.h"
#include "FakeMicrophoneActivity.h"
#include "FakeRunningApps.h"
#include "Logging.h"
#include "MeetingDetector.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A fixed instant, so event offsets and the end-of-event checks give the same result on every run.
const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

// Offsets are seconds from now: -600 and 600 give an event from 09:50 to 10:10 UTC, which is
// current at the fixture's clock. The unnamed attendee in the middle is absent from the expected
// lists in the verdict table, so the detector keeps only named attendees.
CalendarEvent calendarEvent(const QString &title, qint64 startOffset, qint64 endOffset, const QString &notes)
{
    CalendarEvent e;
    e.title = title;
    e.start = now.addSecs(startOffset);
    e.end = now.addSecs(endOffset);
    e.notes = notes;
    e.attendees = {QStringLiteral("Ann Lee"), std::nullopt, QStringLiteral("Bob")};
    return e;
}

// The executable name fills both name fields of the RunningApp.
RunningApp app(qint64 pid, const char *executable)
{
    return {pid, QString::fromLatin1(executable), QString::fromLatin1(executable)};
}

// Collects the detector's log lines.
QStringList logLines;
// Keeps only the detector's lines in the Quorvella category and forwards nothing else. The handler
// is a plain function, so the lines go into a namespace-level list.
void collectLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, lcQuorvella().categoryName()) == 0 && message.startsWith(QLatin1String("MeetingDetector")))
        logLines.append(message);
}

// Members are built in declaration order, so the fakes exist before the detector that is given
// them. The detector reads the clock through the lambda on every call, so assigning f.clock moves
// its time without a restart.
struct Fixture {
    FakeMicrophoneActivity microphone;
    FakeRunningApps apps;
    FakeCalendarSource calendar;
    QDateTime clock = now;
    MeetingDetector detector{microphone, apps, calendar, [this] { return clock; }};

    // Starts the detector and lets the calendar's answer arrive.
    void start()
    {
        detector.start();
        settle();
    }
    // Three passes of the event loop are enough for the fakes' queued answers in these tests. It
    // is static, so tests also call it after changing a fake.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

// Registers CalendarEvent as a meta-type, which the QList<CalendarEvent> column in the verdict
// table needs.
Q_DECLARE_METATYPE(CalendarEvent)

class TestMeetingDetector : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test, so every test starts with an empty log; cleanup() restores Qt's
    // default handler.
    void init()
    {
        logLines.clear();
        qInstallMessageHandler(collectLog);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    // An empty title, platform or attendee list in a row stands for "no value", because verdict()
    // compares value_or(QString()).
    void verdict_data()
    {
        QTest::addColumn<bool>("mic");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<bool>("calendarGranted");
        QTest::addColumn<QList<CalendarEvent>>("events");
        QTest::addColumn<bool>("inMeeting");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("attendees");

        const QStringList none;
        const QStringList attendees{QStringLiteral("Ann Lee"), QStringLiteral("Bob")};
        const auto withNotes = [](const char *notes) {
            return QList<CalendarEvent>{calendarEvent(QStringLiteral("Standup"), -600, 600, QString::fromLatin1(notes))};
        };
        const QList<CalendarEvent> noEvents;

        // Rows without events cover native clients: a known client sets the platform even when the
        // microphone is idle, and the verdict needs the microphone as well.
        QTest::newRow("zoom client, mic busy, no calendar access")
            << true << QStringList{"zoom"} << false << noEvents << true << "" << "Zoom" << none;
        QTest::newRow("zoom client, mic idle")
            << false << QStringList{"zoom"} << true << noEvents << false << "" << "Zoom" << none;
        QTest::newRow("teams client, mic idle: context without verdict")
            << false << QStringList{"teams-for-linux"} << true << noEvents << false << "" << "Microsoft Teams" << none;
        QTest::newRow("both teams clients")
            << true << QStringList{"teams", "teams-for-linux"} << true << noEvents << true << "" << "Microsoft Teams" << none;
        QTest::newRow("webex client")
            << true << QStringList{"CiscoCollabHost"} << true << noEvents << true << "" << "Webex" << none;
        // Clients get ascending process ids in list order, so the first listed client is the one
        // chosen.
        QTest::newRow("first native client in list order wins")
            << true << QStringList{"CiscoCollabHost", "zoom"} << true << noEvents << true << "" << "Webex" << none;
        QTest::newRow("nothing running, mic busy")
            << true << QStringList{"bash", "chrome"} << true << noEvents << false << "" << "" << none;
        QTest::newRow("google meet link in notes")
            << true << none << true << withNotes("Join: https://meet.google.com/abc-defg-hij") << true << "Standup"
            << "Google Meet" << attendees;
        QTest::newRow("zoom link")
            << true << none << true << withNotes("https://us02web.zoom.us/j/123") << true << "Standup" << "Zoom" << attendees;
        QTest::newRow("teams business link")
            << true << none << true << withNotes("https://teams.microsoft.com/l/meetup-join/x") << true << "Standup"
            << "Microsoft Teams" << attendees;
        QTest::newRow("teams consumer link")
            << true << none << true << withNotes("https://teams.live.com/meet/9" ) << true << "Standup"
            << "Microsoft Teams" << attendees;
        // The platform comes from the detector's own order of link kinds, not from where a link
        // appears in the notes: Teams comes first in the text, yet Zoom is expected.
        QTest::newRow("zoom and teams links: table order")
            << true << none << true << withNotes("https://teams.microsoft.com/x https://zoom.us/j/1") << true
            << "Standup" << "Zoom" << attendees;
        QTest::newRow("event without a link")
            << true << none << true << withNotes("Room 4") << false << "" << "" << none;
        QTest::newRow("calendar link without mic: context only")
            << false << none << true << withNotes("https://meet.google.com/x") << false << "Standup" << "Google Meet"
            << attendees;
        QTest::newRow("calendar wins over running client")
            << true << QStringList{"zoom"} << true << withNotes("https://teams.microsoft.com/l/x") << true << "Standup"
            << "Microsoft Teams" << attendees;
        QTest::newRow("calendar refused")
            << true << none << false << withNotes("https://meet.google.com/x") << false << "" << "" << none;
        // Ending at -1 second means 09:59:59, and starting at +60 means 10:01, so neither event is
        // current at 10:00.
        QTest::newRow("event ended a second ago")
            << true << none << true
            << QList<CalendarEvent>{calendarEvent(QStringLiteral("Past"), -3600, -1, QStringLiteral("https://zoom.us/j/1"))}
            << false << "" << "" << none;
        QTest::newRow("event starts in a minute")
            << true << none << true
            << QList<CalendarEvent>{calendarEvent(QStringLiteral("Soon"), 60, 3600, QStringLiteral("https://zoom.us/j/1"))}
            << false << "" << "" << none;
        {
            // The link is searched in the location even when the notes are unset, and its capital
            // letters still match.
            CalendarEvent capitals = calendarEvent(QStringLiteral("Caps"), -60, 60, QString());
            capitals.notes.reset();
            capitals.location = QStringLiteral("HTTPS://MEET.GOOGLE.COM/ABC");
            QTest::newRow("link in capitals in the location")
                << true << none << true << QList<CalendarEvent>{capitals} << true << "Caps" << "Google Meet" << attendees;
        }
        {
            // A link in the url field counts; the untitled event gives no title, and the cleared
            // attendees give an empty list.
            CalendarEvent byUrl = calendarEvent(QString(), -60, 60, QString());
            byUrl.title.reset();
            byUrl.notes.reset();
            byUrl.url = QUrl(QStringLiteral("https://zoom.us/j/42"));
            byUrl.attendees.clear();
            QTest::newRow("link in the url, untitled event")
                << true << none << true << QList<CalendarEvent>{byUrl} << true << "" << "Zoom" << none;
        }
        {
            // An event without an end never counts as current, so its link gives nothing.
            CalendarEvent noEnd = calendarEvent(QStringLiteral("Open"), -60, 60, QStringLiteral("https://zoom.us/j/1"));
            noEnd.end.reset();
            QTest::newRow("event without an end")
                << true << none << true << QList<CalendarEvent>{noEnd} << false << "" << "" << none;
        }
        // With two current events, the first one in the calendar's order supplies the title and
        // platform.
        QTest::newRow("two current events: first in calendar order")
            << true << none << true
            << QList<CalendarEvent>{calendarEvent(QStringLiteral("First"), -60, 60, QStringLiteral("https://teams.live.com/x")),
                                    calendarEvent(QStringLiteral("Second"), -60, 60, QStringLiteral("https://zoom.us/j/1"))}
            << true << "First" << "Microsoft Teams" << attendees;
    }

    void verdict()
    {
        QFETCH(bool, mic);
        QFETCH(QStringList, running);
        QFETCH(bool, calendarGranted);
        QFETCH(QList<CalendarEvent>, events);

        Fixture f;
        f.microphone.setInUse(mic);
        // The pre-increment gives the clients ids 101, 102 and so on.
        qint64 pid = 100;
        for (const QString &name : running)
            f.apps.launch({++pid, name, name});
        f.calendar.grantAccess = calendarGranted;
        f.calendar.allEvents = events;
        f.start();

        QFETCH(bool, inMeeting);
        QFETCH(QString, title);
        QFETCH(QString, platform);
        QFETCH(QStringList, attendees);
        QCOMPARE(f.detector.isInMeeting(), inMeeting);
        const MeetingContext context = f.detector.context();
        QCOMPARE(context.title.value_or(QString()), title);
        QCOMPARE(context.platform.value_or(QString()), platform);
        QCOMPARE(context.attendees, attendees);
        // start() asks the calendar for access exactly once, whether or not access is granted.
        QCOMPARE(f.calendar.accessRequests, 1);
    }

    // Calendar access is refused, so the log line ends in cal=false, and the verdict rests on the
    // microphone and the Zoom client alone.
    void logsOneLinePerChangeOfVerdict()
    {
        Fixture f;
        f.calendar.grantAccess = false;
        f.microphone.setInUse(true);
        f.apps.launch(app(7, "zoom"));
        QSignalSpy verdicts(&f.detector, &MeetingDetector::isInMeetingChanged);
        QSignalSpy contexts(&f.detector, &MeetingDetector::contextChanged);
        f.start();
        QCOMPARE(logLines,
                 QStringList{"MeetingDetector: isInMeeting=true platform=Zoom mic=true app=Zoom cal=false"});
        QCOMPARE(verdicts.count(), 1);
        QCOMPARE(contexts.count(), 1);

        // Signals that change nothing assign nothing and log nothing.
        f.apps.launch(app(8, "bash"));
        f.microphone.setInUse(true);
        Fixture::settle();
        QCOMPARE(verdicts.count(), 1);
        QCOMPARE(contexts.count(), 1);
        QCOMPARE(logLines.count(), 1);
    }

    // When the microphone goes idle the verdict turns false but the platform stays; when the
    // client quits the whole context empties, which the last log line shows as platform=? and
    // app=-.
    void followsTheMicrophone()
    {
        Fixture f;
        f.microphone.setInUse(true);
        f.apps.launch(app(7, "zoom"));
        QSignalSpy verdicts(&f.detector, &MeetingDetector::isInMeetingChanged);
        f.start();

        f.microphone.setInUse(false);
        Fixture::settle();
        QVERIFY(!f.detector.isInMeeting());
        QCOMPARE(f.detector.context().platform, QStringLiteral("Zoom")); // the client still runs
        f.microphone.setInUse(true);
        Fixture::settle();
        QVERIFY(f.detector.isInMeeting());
        f.apps.quit(7);
        Fixture::settle();
        QVERIFY(!f.detector.isInMeeting());
        QCOMPARE(f.detector.context(), MeetingContext{});

        QList<bool> sequence;
        for (const QList<QVariant> &arguments : verdicts)
            sequence.append(arguments.first().toBool());
        // Each change of the verdict emits exactly once, with the new value as its argument.
        QCOMPARE(sequence, (QList<bool>{true, false, true, false}));
        QCOMPARE(logLines.last(), "MeetingDetector: isInMeeting=false platform=? mic=true app=- cal=false");
    }

    // The list of running programs may lag behind; a client launched since it was last
    // brought up to date counts in the decision made when the microphone is taken.
    void aClientNotListedYetCountsWhenTheMicrophoneIsTaken()
    {
        Fixture f;
        f.start();
        // The fake leaves this client out of its list until it is refreshed, so finding it shows
        // that taking the microphone brings the list up to date before deciding.
        f.apps.startUnseen(app(7, "zoom"));
        f.microphone.setInUse(true);
        Fixture::settle();
        QVERIFY(f.detector.isInMeeting());
        QCOMPARE(f.detector.context().platform, QStringLiteral("Zoom"));
    }

    void firstDecisionComesBeforeTheCalendarAnswer()
    {
        Fixture f;
        f.microphone.setInUse(true);
        f.calendar.allEvents = {calendarEvent(QStringLiteral("Sync"), -60, 60, QStringLiteral("https://meet.google.com/x"))};
        // start() without settle(): the calendar has not answered yet, so the Meet event is
        // unknown and the busy microphone alone gives false with an empty context.
        f.detector.start();
        QVERIFY(!f.detector.isInMeeting());
        QCOMPARE(f.detector.context(), MeetingContext{});
        Fixture::settle();
        QVERIFY(f.detector.isInMeeting());
        QCOMPARE(logLines.last(),
                 "MeetingDetector: isInMeeting=true platform=Google Meet mic=true app=- cal=true");
    }

    // The observer reads the context inside the isInMeetingChanged handler; an empty value proves
    // the context was cleared before the signal went out.
    void contextEmptiesBeforeTheVerdictTurnsFalse()
    {
        Fixture f;
        f.microphone.setInUse(true);
        f.calendar.allEvents = {calendarEvent(QStringLiteral("Sync"), -60, 60, QStringLiteral("https://meet.google.com/x"))};
        f.start();
        QVERIFY(f.detector.isInMeeting());

        std::optional<MeetingContext> seenByObserver;
        connect(&f.detector, &MeetingDetector::isInMeetingChanged, &f.detector,
                [&] { seenByObserver = f.detector.context(); });
        // Setting the clock emits nothing by itself; the launch of an unrelated program is what
        // makes the detector decide again, now 61 seconds past 10:00 and past the event's end at
        // +60.
        f.clock = now.addSecs(61); // the event's end has passed
        f.apps.launch(app(9, "bash"));
        Fixture::settle();
        QVERIFY(!f.detector.isInMeeting());
        QCOMPARE(seenByObserver, MeetingContext{});
    }
};

QTEST_GUILESS_MAIN(TestMeetingDetector)
#include "tst_meeting_detector.moc"
