/*
 * Checks SpeakerDetection against a fake process list and fake accessibility trees, built from
 * JSON or by hand. The cases cover which meeting application is chosen, whether a leave control
 * shows a call, which label names the active speaker, and how the tree is dumped as text and to a
 * file. Each case builds a Fixture, launches processes in FakeRunningApps and registers a root
 * element for a pid with FakeAccessibility, so the detection reads those trees instead of a
 * desktop's. The walk's limits are pinned: depth 50, 12,000 elements, and a time limit hit by an
 * element that sleeps on its first read. Cut short by any of them, the leave check answers nullopt
 * rather than false.
 */
#include "AppError.h"
#include "FakeAccessibility.h"
#include "FakeRunningApps.h"
#include "SpeakerDetection.h"
#include "TaskOutcome.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <mutex>
#include <sys/stat.h>
#include <qcorotask.h>

namespace {

// Arbitrary process ids; the expected dump text below prints pid 10 for the zoom process.
constexpr qint64 zoomPid = 10;
constexpr qint64 chromePid = 20;

// Parses a JSON fixture into a FakeElement tree. A malformed fixture aborts the whole run through
// qFatal rather than failing one case, since no tree could be built from it.
std::shared_ptr<FakeElement> tree(const char *json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return FakeElement::fromJson(document.object());
}

// An application element whose only window holds `content`.
std::shared_ptr<FakeElement> appWith(const QList<std::pair<QString, AttributeValue>> &content,
                                     ElementList children = {})
{
    // The window gets a copy of `content` with AXChildren set to `children` appended, so the
    // caller's list is left as it was.
    auto element = std::make_shared<FakeElement>(
        QList<std::pair<QString, AttributeValue>>(content) << std::pair{QStringLiteral("AXChildren"), AttributeValue(children)});
    // The application has role AXApplication and the window as its only child, so `children` sit
    // at depth 2 below the application, which is depth 0.
    return std::make_shared<FakeElement>(QList<std::pair<QString, AttributeValue>>{
        {QStringLiteral("AXRole"), QStringLiteral("AXApplication")},
        {QStringLiteral("AXChildren"), ElementList{element}}});
}

// A chain of `depth` groups below the application, the last holding `leaf`.
ElementPtr chain(int depth, ElementPtr leaf)
{
    // Built from the leaf upward: each pass wraps the current element in a new group. With depth 3
    // the leaf ends up three groups below the returned element, which the cases use as the
    // application root.
    ElementPtr current = std::move(leaf);
    for (int i = 0; i < depth; ++i)
        current = std::make_shared<FakeElement>(QList<std::pair<QString, AttributeValue>>{
            {QStringLiteral("AXRole"), QStringLiteral("AXGroup")},
            {QStringLiteral("AXChildren"), ElementList{current}}});
    return current;
}

// A button with only a role and a title; titled Leave, it is the control the call check looks for.
ElementPtr button(const QString &title)
{
    return std::make_shared<FakeElement>(QList<std::pair<QString, AttributeValue>>{
        {QStringLiteral("AXRole"), QStringLiteral("AXButton")}, {QStringLiteral("AXTitle"), title}});
}

// A Zoom call window: a toolbar with the leave button and three video tiles, the second
// with the speaking indicator.
const char *zoomCall = R"({
  "AXRole": "AXApplication", "AXTitle": "zoom.us",
  "AXWindows": [{"AXRole": "AXWindow", "AXTitle": "Zoom Meeting"}],
  "AXChildren": [{
    "AXRole": "AXWindow", "AXTitle": "Zoom Meeting",
    "AXChildren": [
      {"AXRole": "AXGroup", "AXDescription": "Video gallery", "AXChildren": [
        {"AXRole": "AXGroup", "AXDescription": "Ann Lee"},
        {"AXRole": "AXGroup", "AXDescription": "Bob Stone is speaking"},
        {"AXRole": "AXGroup", "AXDescription": "Cy"}
      ]},
      {"AXRole": "AXToolbar", "AXChildren": [
        {"AXRole": "AXButton", "AXTitle": "Mute"},
        {"AXRole": "AXButton", "AXTitle": "Leave"}
      ]}
    ]
  }]
})";

// Google Meet in a browser: the speaking tile is announced through a live region.
const char *meetInChrome = R"({
  "AXRole": "AXApplication", "AXTitle": "Google Chrome",
  "AXWindows": [{"AXTitle": "Inbox"}, {"AXTitle": "Meet - abc-defg-hij"}],
  "AXChildren": [{
    "AXRole": "AXWindow", "AXTitle": "Meet - abc-defg-hij",
    "AXChildren": [
      {"AXRole": "AXGroup", "AXARIALive": "Assertive", "AXChildren": [
        {"AXRole": "AXStaticText", "AXValue": "Jane Roe"},
        {"AXRole": "AXStaticText", "AXValue": "is speaking"}
      ]},
      {"AXRole": "AXPopUpButton", "AXDescription": "End call for everyone"}
    ]
  }]
})";

// Members are declared in this order so both fakes exist before `detection` is constructed with
// references to them.
struct Fixture {
    FakeRunningApps apps;
    FakeAccessibility accessibility;
    SpeakerDetection detection{apps, accessibility};

    // The executable is passed as both names of the process, which is why the dump header shows
    // "zoom" twice. With a null root the process runs but exposes no tree.
    void run(qint64 pid, const char *executable, ElementPtr root)
    {
        apps.launch({pid, QString::fromLatin1(executable), QString::fromLatin1(executable)});
        if (root)
            accessibility.setApplication(pid, std::move(root));
    }
};

// An element of an application that hangs: its first read takes longer than a walk may.
class HangingElement : public AccessibleElement {
public:
    // std::call_once makes only the first read of any attribute on this element sleep 1.2 seconds.
    // Every read, that first one included, returns no value.
    std::optional<AttributeValue> attribute(const QString &) const override
    {
        std::call_once(m_hung, [] { QThread::msleep(1200); });
        return std::nullopt;
    }
    QStringList attributeNames() const override { return {}; }
    void setAttribute(const QString &, bool) const override {}

private:
    // Mutable because attribute() is const. The flag belongs to the element, so each
    // HangingElement hangs once and a fresh one is needed to hang again.
    mutable std::once_flag m_hung;
};

// A file that cannot be opened reads as an empty string, so a missing dump fails the comparison
// instead of stopping the run.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestSpeakerDetection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode moves QStandardPaths' writable locations away from the user's real folders for
        // the length of the run.
        QStandardPaths::setTestModeEnabled(true);
        ::umask(022); // the usual desktop umask, which leaves new files readable by everyone
    }

    // Three setups: a native meeting app beside a browser, a lone browser, and a browser whose
    // windows show no meeting.
    void choosesTheApplication()
    {
        {
            Fixture f;
            // Chrome's window title mentions a meeting, yet Zoom, launched after it, is still the
            // one chosen.
            f.run(chromePid, "chrome", tree(R"({"AXWindows": [{"AXTitle": "Team Meeting"}]})"));
            f.run(zoomPid, "zoom", tree(zoomCall));
            const auto chosen = f.detection.runningMeetingApp();
            QVERIFY(chosen);
            QCOMPARE(chosen->bundleIdentifier, QStringLiteral("us.zoom.xos")); // native beats browser
        }
        {
            Fixture f;
            // The process is firefox-esr, yet the chosen app carries the Firefox identifier. A
            // window titled "Meeting notes" is enough for a browser to count.
            f.run(chromePid, "firefox-esr", tree(R"({"AXWindows": [{"AXTitle": "Meeting notes"}]})"));
            const auto chosen = f.detection.runningMeetingApp();
            QVERIFY(chosen);
            QCOMPARE(chosen->bundleIdentifier, QStringLiteral("org.mozilla.firefox"));
        }
        {
            Fixture f;
            // A Leave button sits in the tree, but no window title points to a meeting. So no app
            // is chosen, and both queries answer nullopt instead of false or a name.
            auto chrome = tree(R"({"AXWindows": [{"AXTitle": "Inbox"}], "AXChildren": [{"AXRole": "AXButton", "AXTitle": "Leave"}]})");
            f.run(chromePid, "chrome", chrome);
            QVERIFY(!f.detection.runningMeetingApp());
            QCOMPARE(f.detection.isInCall(), std::nullopt);
            QCOMPARE(f.detection.currentActiveSpeaker({}), std::nullopt);
            // The browser was still asked to expose its tree before its windows were read.
            QCOMPARE(chrome->writtenAttributes().first(), QStringLiteral("AXManualAccessibility"));
        }
    }

    // Expected answers have three values: true when a leave control is found, false only when the
    // whole tree was read without one, and nullopt when a limit cut the walk short.
    void isInCall_data()
    {
        QTest::addColumn<ElementPtr>("root");
        QTest::addColumn<std::optional<bool>>("expected");

        // Converts the parsed shared_ptr<FakeElement> to ElementPtr so every row's column holds
        // exactly the declared type.
        const auto single = [](const char *json) { return ElementPtr(tree(json)); };
        QTest::newRow("zoom call") << ElementPtr(tree(zoomCall)) << std::optional<bool>(true);
        QTest::newRow("meet: end-call pop-up") << ElementPtr(tree(meetInChrome)) << std::optional<bool>(true);
        // Only control roles count: the words "Leave call" on static text give false.
        QTest::newRow("static text is no control")
            << single(R"({"AXChildren": [{"AXRole": "AXStaticText", "AXTitle": "Leave call"}]})")
            << std::optional<bool>(false);
        // A button whose title and description both read just "Leave" is not taken as a leave
        // control. A title of "Leave" alone is, as the depth-50 row shows.
        QTest::newRow("title and description both 'Leave'")
            << single(R"({"AXChildren": [{"AXRole": "AXButton", "AXTitle": "Leave", "AXDescription": "Leave"}]})")
            << std::optional<bool>(false);
        QTest::newRow("hang up in the description")
            << single(R"({"AXChildren": [{"AXRole": "AXButton", "AXDescription": "Hang up now"}]})")
            << std::optional<bool>(true);
        QTest::newRow("leave meeting, any case")
            << single(R"({"AXChildren": [{"AXRole": "AXButton", "AXTitle": "LEAVE MEETING"}]})")
            << std::optional<bool>(true);
        // chain(50, ...) puts the button at depth 50, the deepest the walk still reads.
        QTest::newRow("leave at depth 50") << chain(50, button(QStringLiteral("Leave"))) << std::optional<bool>(true);
        // A walk that had to leave elements out cannot tell that there is no leave control.
        QTest::newRow("leave deeper than 50") << chain(51, button(QStringLiteral("Leave"))) << std::optional<bool>();
        // With no leave control anywhere, one branch past depth 50 is still enough to make the
        // answer unknown.
        QTest::newRow("no leave, a branch deeper than 50")
            << chain(51, button(QStringLiteral("Mute"))) << std::optional<bool>();

        // Pre-order: the application is element 1, the filler groups 2..n.
        const auto wide = [](int fillers) {
            ElementList children;
            for (int i = 0; i < fillers; ++i)
                children.append(std::make_shared<FakeElement>(QList<std::pair<QString, AttributeValue>>{
                    {QStringLiteral("AXRole"), QStringLiteral("AXGroup")}}));
            children.append(button(QStringLiteral("Leave")));
            return ElementPtr(std::make_shared<FakeElement>(
                QList<std::pair<QString, AttributeValue>>{{QStringLiteral("AXChildren"), children}}));
        };
        // wide(11998) is the root plus 11,998 fillers, which makes the Leave button element
        // 12,000, the last one the walk reads. One more filler pushes it out of reach and turns
        // the answer into nullopt.
        QTest::newRow("leave is the 12,000th element") << wide(11998) << std::optional<bool>(true);
        QTest::newRow("leave is the 12,001st element") << wide(11999) << std::optional<bool>();
        // The root plus `elements - 1` Mute buttons gives `elements` elements in all. A tree of
        // 12,000 is read completely and gives false; at 12,001 one element stays unread, so the
        // answer is nullopt.
        const auto noLeave = [](int elements) {
            ElementList children;
            for (int i = 1; i < elements; ++i)
                children.append(button(QStringLiteral("Mute")));
            return ElementPtr(std::make_shared<FakeElement>(
                QList<std::pair<QString, AttributeValue>>{{QStringLiteral("AXChildren"), children}}));
        };
        QTest::newRow("no leave in 12,000 elements") << noLeave(12000) << std::optional<bool>(false);
        QTest::newRow("no leave in the first 12,000 of 12,001") << noLeave(12001) << std::optional<bool>();
    }

    // Several rows have no AXWindows at all, yet still get true or false. So the zoom process is
    // chosen without a meeting window title.
    void isInCall()
    {
        QFETCH(ElementPtr, root);
        QFETCH(std::optional<bool>, expected);
        Fixture f;
        f.run(zoomPid, "zoom", root);
        QCOMPARE(f.detection.isInCall(), expected);
    }

    // Each label becomes one tile's AXDescription, in the given order, and the roster is what the
    // detection is allowed to match against.
    void activeSpeaker_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("roster");
        QTest::addColumn<std::optional<QString>>("expected");

        const auto name = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
        // Labels are tried in tile order, not roster order. "Bob is speaking" comes first, so Bob
        // wins even though Ann Lee is listed first in the roster.
        QTest::newRow("first label with a roster name decides")
            << QStringList{"Bob is speaking", "ANN LEE speaking"} << QStringList{"Ann Lee", "Bob"} << name("Bob");
        // A roster match returns the roster's spelling, "Ann Lee", not the label's lower case. The
        // comma and "speaking" are not part of the answer.
        QTest::newRow("roster spelling, any case")
            << QStringList{"ann lee, speaking"} << QStringList{"Ann Lee"} << name("Ann Lee");
        // Without a roster the label is cleaned of its speaking words, here the "Active speaker:"
        // prefix, and what is left is returned.
        QTest::newRow("empty roster: cleaned label")
            << QStringList{"Active speaker: Jane Roe"} << QStringList{} << name("Jane Roe");
        // The empty roster entry is skipped instead of matching every label. Zed matches nothing,
        // so the cleaned label "Ann" is returned.
        QTest::newRow("empty roster name names nobody")
            << QStringList{"Ann is speaking"} << QStringList{"", "Zed"} << name("Ann");
        // The comma is replaced by a space rather than removed, so two spaces are left between the
        // names.
        QTest::newRow("inner spaces stay")
            << QStringList{"Jane, Bob speaking"} << QStringList{} << name("Jane  Bob");
        // "Speaking" cleans to nothing and "X is talking" to a single letter. Both are too short,
        // so nobody is named.
        QTest::newRow("too short after cleaning")
            << QStringList{"Speaking", "X is talking"} << QStringList{} << std::optional<QString>();
        // A 61-character name is over the limit, so that label is skipped and the next one gives
        // "Cy". A 60-character name, in the next row, is kept.
        QTest::newRow("61 characters passed over")
            << QStringList{QString(61, QLatin1Char('a')) + " is speaking", "Cy is talking"} << QStringList{} << name("Cy");
        QTest::newRow("60 characters kept")
            << QStringList{QString(60, QLatin1Char('a')) + " speaking"} << QStringList{}
            << std::optional<QString>(QString(60, QLatin1Char('a')));
        QTest::newRow("no speaking label") << QStringList{} << QStringList{"Ann"} << std::optional<QString>();
    }

    // The tiles go below an otherwise empty window, at depth 2, one per label.
    void activeSpeaker()
    {
        QFETCH(QStringList, labels);
        QFETCH(QStringList, roster);
        QFETCH(std::optional<QString>, expected);
        ElementList tiles;
        for (const QString &label : labels)
            tiles.append(std::make_shared<FakeElement>(QList<std::pair<QString, AttributeValue>>{
                {QStringLiteral("AXRole"), QStringLiteral("AXGroup")}, {QStringLiteral("AXDescription"), label}}));
        Fixture f;
        f.run(zoomPid, "zoom", appWith({}, tiles));
        QCOMPARE(f.detection.currentActiveSpeaker(roster), expected);
    }

    void activeSpeakerFromTrees()
    {
        {
            Fixture f;
            auto zoom = tree(zoomCall);
            f.run(zoomPid, "zoom", zoom);
            // With "bob stone" on the roster, the roster's lower-case spelling is returned. With
            // no roster, the label itself gives "Bob Stone".
            QCOMPARE(f.detection.currentActiveSpeaker({QStringLiteral("bob stone")}), QStringLiteral("bob stone"));
            QCOMPARE(f.detection.currentActiveSpeaker({}), QStringLiteral("Bob Stone"));
            // Each of the two reads writes AXManualAccessibility and then AXEnhancedUserInterface
            // to the application element before walking, so the four entries come in repeated
            // pairs.
            QCOMPARE(zoom->writtenAttributes(),
                     (QStringList{"AXManualAccessibility", "AXEnhancedUserInterface", "AXManualAccessibility",
                                  "AXEnhancedUserInterface"}));
        }
        {
            // The live region's text comes first, then the second child's own label.
            Fixture f;
            f.run(chromePid, "chrome", tree(meetInChrome));
            QCOMPARE(f.detection.currentActiveSpeaker({}), QStringLiteral("Jane Roe"));
            // Max matches nothing, while the roster name Jane is found in the speaker label, so
            // the roster's shorter spelling is returned.
            QCOMPARE(f.detection.currentActiveSpeaker({QStringLiteral("Max"), QStringLiteral("Jane")}),
                     QStringLiteral("Jane"));
        }
        {
            // Labels come from every speaking-label attribute of an element, in order.
            Fixture f;
            f.run(zoomPid, "zoom", tree(R"({"AXChildren": [
                {"AXTitle": "Dee speaking", "AXDescription": "Active speaker", "AXHelp": "Eve is talking"}]})"));
            // The labels are "Dee speaking", "Active speaker" and "Eve is talking", in that order.
            // With Eve on the roster, the first label holding a roster name decides. Without a
            // roster, the first label that cleans to a usable name gives Dee.
            QCOMPARE(f.detection.currentActiveSpeaker({QStringLiteral("Eve")}), QStringLiteral("Eve"));
            QCOMPARE(f.detection.currentActiveSpeaker({}), QStringLiteral("Dee"));
        }
    }

    // A walk ends when its time is up: the leave watch then has no answer rather than a
    // false one, and the monitor keeps the labels it found before.
    void aHangingApplicationCutsTheWalkShort()
    {
        // The tiles, in order, are a speaking label, the hanging element, the Leave button and a
        // second speaking label, so everything after the hang lies past the time limit.
        const auto hangingCall = [] {
            return appWith({}, {button(QStringLiteral("Ann Lee speaking")), std::make_shared<HangingElement>(),
                                button(QStringLiteral("Leave")), button(QStringLiteral("Bob Stone speaking"))});
        };
        Fixture f;
        f.run(zoomPid, "zoom", hangingCall());
        // The Leave button comes after the hang, so the walk ends without having seen it and the
        // answer is unknown, not false.
        QCOMPARE(f.detection.isInCall(), std::nullopt);
        // A fresh tree is needed because the first HangingElement has already spent its once_flag
        // and would not hang again.
        f.accessibility.setApplication(zoomPid, hangingCall());
        // Bob Stone is on the roster, but his label lies past the hang. The only label read, Ann
        // Lee's, matches no one and is returned cleaned.
        QCOMPARE(f.detection.currentActiveSpeaker({QStringLiteral("Bob Stone")}), QStringLiteral("Ann Lee"));
    }

    void untrustedAnswersNothingWithoutAsking()
    {
        Fixture f;
        f.run(zoomPid, "zoom", tree(zoomCall));
        // Trust is withdrawn after the tree is registered. Neither query may prompt for access, so
        // promptCount stays 0, unlike dumpMeetingTree, which prompts once.
        f.accessibility.setTrusted(false);
        QCOMPARE(f.detection.isInCall(), std::nullopt);
        QCOMPARE(f.detection.currentActiveSpeaker({QStringLiteral("Bob Stone")}), std::nullopt);
        QCOMPARE(f.accessibility.promptCount(), 0);
    }

    void asyncReadsRunOnTheTreeThread()
    {
        Fixture f;
        f.run(zoomPid, "zoom", tree(zoomCall));
        // The asynchronous calls must give the same answers as the blocking ones on the same Zoom
        // tree.
        QCOMPARE(f.detection.isInCallAsync().result(), std::optional<bool>(true));
        QCOMPARE(f.detection.currentActiveSpeakerAsync({}).result(), QStringLiteral("Bob Stone"));
    }

    void dumpText()
    {
        // Depth 0 application, a window, a row of elements, and one element at depth 40.
        auto root = tree(R"({
          "AXRole": "AXApplication", "AXTitle": "zoom.us",
          "AXChildren": [{
            "AXRole": "AXWindow", "AXSubrole": "AXStandardWindow", "AXTitle": "Zoom Meeting", "AXFrame": {"other": true},
            "AXChildren": [
              {"AXRole": "AXButton", "AXRoleDescription": "button", "AXTitle": "Leave", "AXFocused": false,
               "AXEnabled": true, "AXHelp": "Leave the meeting"},
              {"AXSelected": false, "AXChildren": [{"AXRole": "AXGroup", "AXValue": 0.5, "AXARIALive": "polite",
                                                    "AXSelectedChildren": [{"AXRole": "AXCell"}], "AXIsMuted": ""}]},
              {"AXDescription": ""}
            ]
          }]
        })");
        // One line per element, indented two spaces per depth. Shown fields are joined by two
        // spaces, a bar and two spaces. Empty fields, AXFrame, AXEnabled, AXHelp,
        // AXSelectedChildren and AXIsMuted's empty string are dropped, and the last child, with
        // only an empty description, writes no line.
        const QString expected = QStringLiteral(
            "App: zoom (process zoom, pid 10, AT-SPI)\n"
            "\n"
            "AXApplication  |  zoom.us\n"
            "  AXWindow  |  AXStandardWindow  |  Zoom Meeting\n"
            "    AXButton  |  button  |  Leave  |  AXFocused=false\n"
            "    AXSelected=false\n"
            "      AXGroup  |  0.5  |  AXARIALive=polite\n");
        const MeetingApp app{{zoomPid, QStringLiteral("zoom"), QStringLiteral("zoom")}, QStringLiteral("us.zoom.xos")};
        QCOMPARE(SpeakerDetection::dumpText(app, root.get()), expected);

        const MeetingApp unnamed{{zoomPid, QString(), QString()}, QString()};
        // With no names the header shows question marks. A null root gives only the header and its
        // blank line.
        QCOMPARE(SpeakerDetection::dumpText(unnamed, nullptr), QStringLiteral("App: ? (process ?, pid 10, AT-SPI)\n\n"));

        // Indentation stops growing at depth 30; nothing deeper than 50 is written.
        const auto labelled = [](const QString &title) {
            return std::make_shared<FakeElement>(QList<std::pair<QString, AttributeValue>>{{QStringLiteral("AXTitle"), title}});
        };
        // chain(40, ...) puts the title at depth 40, yet its indent is 60 spaces, 30 levels of
        // two. At depth 51 the title is not written at all.
        const QString deep = SpeakerDetection::dumpText(app, chain(40, labelled(QStringLiteral("deep"))).get());
        QVERIFY(deep.endsWith(QString(60, QLatin1Char(' ')) + QStringLiteral("deep\n")));
        QCOMPARE(SpeakerDetection::dumpText(app, chain(51, labelled(QStringLiteral("deep"))).get()).count(QLatin1String("deep")), 0);
    }

    // Both refusals come back as failures carrying a message for the user, and neither writes
    // anything into the folder.
    void dumpMeetingTreeRefusals()
    {
        QTemporaryDir folder;
        {
            Fixture f;
            f.run(zoomPid, "zoom", tree(zoomCall));
            f.accessibility.setTrusted(false);
            QCOMPARE(failureOf(f.detection.dumpMeetingTree(folder.path())).value_or(QString()),
                     QStringLiteral("Turn on accessibility (AT-SPI) for this desktop session, restart the meeting "
                                    "application, then try again."));
            // Unlike the queries, the dump asks for access once when it is not trusted.
            QCOMPARE(f.accessibility.promptCount(), 1);
        }
        {
            Fixture f;
            // A browser whose only window is Inbox holds no meeting.
            f.run(chromePid, "chrome", tree(R"({"AXWindows": [{"AXTitle": "Inbox"}]})"));
            QCOMPARE(failureOf(f.detection.dumpMeetingTree(folder.path())).value_or(QString()),
                     QStringLiteral("No meeting found (Zoom, Teams, Webex, or Google Meet in your browser). Join the "
                                    "call first, then scan."));
        }
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void dumpMeetingTreeWritesAndReplaces()
    {
        QTemporaryDir parent;
        // Neither this folder nor its parent Quorvella exists yet; the dump has to create both.
        const QString folder = parent.path() + QStringLiteral("/Quorvella/Transcripts");
        Fixture f;
        f.run(zoomPid, "zoom", tree(R"({"AXRole": "AXApplication", "AXTitle": "first"})"));
        // The task's result is the dump file's URL, ax-dump.txt inside the given folder.
        const QUrl first = QCoro::waitFor(f.detection.dumpMeetingTree(folder));
        QCOMPARE(first, QUrl::fromLocalFile(folder + QStringLiteral("/ax-dump.txt")));
        QCOMPARE(readFile(first.toLocalFile()), QStringLiteral("App: zoom (process zoom, pid 10, AT-SPI)\n\nAXApplication  |  first\n"));
        // It holds participants' names: the user's alone, with the folders it made, whatever the umask.
        const QFile::Permissions userOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        const QFile::Permissions folderUserOnly = userOnly | QFile::ExeOwner | QFile::ExeUser;
        QCOMPARE(QFile::permissions(first.toLocalFile()), userOnly);
        QCOMPARE(QFile::permissions(folder), folderUserOnly);
        QCOMPARE(QFile::permissions(parent.path() + QStringLiteral("/Quorvella")), folderUserOnly);

        // A second dump of a new tree overwrites the same file instead of adding another, as the
        // file list check confirms.
        f.accessibility.setApplication(zoomPid, tree(R"({"AXTitle": "second"})"));
        const QUrl second = QCoro::waitFor(f.detection.dumpMeetingTree(folder));
        QCOMPARE(second, first);
        // This root has no role, so its line is just the title.
        QCOMPARE(readFile(second.toLocalFile()), QStringLiteral("App: zoom (process zoom, pid 10, AT-SPI)\n\nsecond\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"ax-dump.txt"});
    }

    void dumpMeetingTreeReportsAFolderItCannotMake()
    {
        QTemporaryDir parent;
        // A plain file named "taken" stands where a folder would have to be, so creating taken/sub
        // cannot succeed.
        QFile blocker(parent.filePath(QStringLiteral("taken")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Fixture f;
        f.run(zoomPid, "zoom", tree(zoomCall));
        // Only a non-empty error is required; its wording is not checked.
        const QString error = failureOf(f.detection.dumpMeetingTree(blocker.fileName() + QStringLiteral("/sub"))).value_or(QString());
        QVERIFY2(!error.isEmpty(), "a folder below a file cannot be made");
    }
};

QTEST_GUILESS_MAIN(TestSpeakerDetection)
#include "tst_speaker_detection.moc"
