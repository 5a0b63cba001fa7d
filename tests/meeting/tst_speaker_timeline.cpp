/*
 * Tests SpeakerTimeline, which stores who was speaking at which time, and ActiveSpeakerMonitor,
 * which polls SpeakerDetection and feeds each result to a callback and a timeline. The monitor
 * fixture injects a clock that the test advances by hand and scripts the tree. After each pass the
 * callback takes the next Step, shows its label and moves the clock, so every pass reads a known
 * tree at a known time. A blocked read and a deleted monitor check that stopping or destroying the
 * monitor ends its loop with no further callbacks or samples.
 */
#include "ActiveSpeakerMonitor.h"
#include "FakeAccessibility.h"
#include "FakeRunningApps.h"
#include "SpeakerTimeline.h"

#include <QSemaphore>
#include <QTest>
#include <atomic>

namespace {

constexpr qint64 zoomPid = 10;
using namespace std::chrono_literals;

// A Zoom window whose one tile carries `label`.
ElementPtr zoomShowing(const QString &label)
{
    auto tile = std::make_shared<FakeElement>(QList<std::pair<QString, AttributeValue>>{
        {QStringLiteral("AXRole"), QStringLiteral("AXGroup")}, {QStringLiteral("AXDescription"), label}});
    return std::make_shared<FakeElement>(QList<std::pair<QString, AttributeValue>>{
        {QStringLiteral("AXRole"), QStringLiteral("AXApplication")}, {QStringLiteral("AXChildren"), ElementList{tile}}});
}

// An application whose tree read blocks until the test lets it go.
class BlockingElement : public AccessibleElement {
public:
    // Each read releases `entered` and then waits on `proceed`. The test thus knows a read has
    // started and can hold it there until it releases permits.
    std::optional<AttributeValue> attribute(const QString &) const override
    {
        entered.release();
        proceed.acquire();
        return QStringLiteral("Ann is speaking");
    }
    QStringList attributeNames() const override { return {}; }
    void setAttribute(const QString &, bool) const override {}

    mutable QSemaphore entered;
    mutable QSemaphore proceed;
};

// What the window shows next, and how much time passes, before the monitor's next pass.
struct Step {
    QString label;
    std::chrono::milliseconds advance;
};

struct Fixture {
    FakeRunningApps apps;
    FakeAccessibility accessibility;
    SpeakerDetection detection{apps, accessibility};
    // Starts at the clock's epoch. Only differences from the time begin() is called matter to the
    // timeline.
    std::chrono::steady_clock::time_point clock{};
    QList<std::optional<QString>> detected;
    // Taken one at each pass's callback, so the next read sees it however late the test runs.
    QList<Step> steps;
    // The roster holds only Bob Stone, so a Bob Stone label returns his name and any other label
    // falls back to its cleaned text.
    ActiveSpeakerMonitor monitor{detection, {QStringLiteral("Bob Stone")},
                                 [this](const std::optional<QString> &speaker) {
                                     detected.append(speaker);
                                     if (steps.isEmpty())
                                         return;
                                     const Step step = steps.takeFirst();
                                     show(step.label);
                                     clock += step.advance;
                                 },
                                 [this] { return clock; }};

    Fixture() { apps.launch({zoomPid, QStringLiteral("zoom"), QStringLiteral("zoom")}); }

    void show(const QString &label) { accessibility.setApplication(zoomPid, zoomShowing(label)); }
    // Waits until the monitor has made `count` passes.
    bool passes(qsizetype count)
    {
        // Runs the event loop for up to 10 seconds until enough callbacks have arrived; a timeout
        // returns false, so the QVERIFY fails.
        return QTest::qWaitFor([&] { return detected.size() >= count; }, 10'000);
    }
};

} // namespace

class TestSpeakerTimeline : public QObject {
    Q_OBJECT

private slots:
    // add stores a sample only when the name differs from the latest one, so Ann at 2.0 repeats
    // and is dropped.
    void addKeepsOnlyChanges()
    {
        SpeakerTimeline timeline;
        timeline.add(QStringLiteral("Ann"), 1.0);
        timeline.add(QStringLiteral("Ann"), 2.0);
        QCOMPARE(timeline.samples(), (QList<SpeakerTimeline::Sample>{{1.0, "Ann"}}));
        timeline.add(QStringLiteral("Bob"), 3.0);
        timeline.add(QStringLiteral("Ann"), 4.0);
        timeline.add(QStringLiteral("ann"), 5.0); // names compare exactly
        QCOMPARE(timeline.samples(),
                 (QList<SpeakerTimeline::Sample>{{1.0, "Ann"}, {3.0, "Bob"}, {4.0, "Ann"}, {5.0, "ann"}}));
    }

    void name_data()
    {
        QTest::addColumn<double>("at");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> ann = QStringLiteral("Ann");
        const std::optional<QString> bob = QStringLiteral("Bob");
        // Against Ann at 1.0 and Bob at 5.0, with 4.0 as the second argument: a change 0.4 ahead
        // already counts (4.6 gives Bob), one 0.6 ahead does not (4.4 gives Ann). Before the first
        // sample, Ann holds up to 4.0 earlier, inclusive, so -3.0 gives Ann and -5.0 gives
        // nothing.
        QTest::newRow("change within the look-ahead") << 0.6 << ann;
        QTest::newRow("before the first change, within tolerance") << 0.4 << ann;
        QTest::newRow("still the first speaker") << 4.4 << ann;
        QTest::newRow("next change within the look-ahead") << 4.6 << bob;
        QTest::newRow("long after the last change") << 100.0 << bob;
        QTest::newRow("too long before the first change") << -5.0 << std::optional<QString>();
        QTest::newRow("exactly the tolerance before") << -3.0 << ann;
    }

    void name()
    {
        QFETCH(double, at);
        QFETCH(std::optional<QString>, expected);
        SpeakerTimeline timeline;
        timeline.add(QStringLiteral("Ann"), 1.0);
        timeline.add(QStringLiteral("Bob"), 5.0);
        QCOMPARE(timeline.name(at, 4.0), expected);
    }

    void nameEdgeCases()
    {
        SpeakerTimeline timeline;
        // An empty timeline names nobody, however large the tolerance.
        QCOMPARE(timeline.name(0.0, 1000.0), std::nullopt);
        timeline.add(QStringLiteral("Ann"), 2.0);
        // Both samples are kept despite sharing a time, since their names differ.
        timeline.add(QStringLiteral("Bob"), 2.0);
        QCOMPARE(timeline.name(1.0, 4.0), QStringLiteral("Ann")); // equal distances: the earlier sample
    }

    void monitorSamplesEveryPass()
    {
        Fixture f;
        f.clock += 100s; // the monitor's times count from begin(), not from construction
        f.show(QStringLiteral("Bob Stone is speaking"));
        // Passes fall at 0, 2, 4 and 5.5 seconds after begin. The first reads the label shown
        // before begin; each callback then shows the next step's label for the following pass.
        f.steps = {
            {QStringLiteral("Bob Stone is speaking"), 2s}, // the same speaker again adds nothing
            {QStringLiteral("Nobody"), 2s},                // no speaker: the callback hears it, the timeline does not
            {QStringLiteral("Cy is talking"), 1500ms},
        };
        f.monitor.begin();
        QVERIFY(f.passes(4));
        f.monitor.stop();

        QCOMPARE(f.detected.mid(0, 4), (QList<std::optional<QString>>{QStringLiteral("Bob Stone"), QStringLiteral("Bob Stone"),
                                                                     std::nullopt, QStringLiteral("Cy")}));
        // Times are seconds since begin(): Bob Stone at 0, his repeat at 2 dropped, the empty pass
        // at 4 not stored, and Cy at 5.5 (2 + 2 + 1.5).
        QCOMPARE(f.monitor.timeline()->samples(),
                 (QList<SpeakerTimeline::Sample>{{0.0, "Bob Stone"}, {5.5, "Cy"}}));
    }

    void stopDropsTheReadUnderWay()
    {
        Fixture f;
        auto blocking = std::make_shared<BlockingElement>();
        f.accessibility.setApplication(zoomPid, blocking);
        f.monitor.begin();
        QVERIFY(blocking->entered.tryAcquire(1, 5000));
        // Stops the monitor while its first read is held inside attribute().
        f.monitor.stop();
        // Enough permits let the held read and any later ones finish, so any result that still
        // arrived would show in the checks below.
        blocking->proceed.release(1000);
        QTest::qWait(200);
        QVERIFY(f.detected.isEmpty());
        QVERIFY(f.monitor.timeline()->samples().isEmpty());
    }

    void releasedMonitorEndsItsLoop()
    {
        FakeRunningApps apps;
        FakeAccessibility accessibility;
        SpeakerDetection detection{apps, accessibility};
        apps.launch({zoomPid, QStringLiteral("zoom"), QStringLiteral("zoom")});
        accessibility.setApplication(zoomPid, zoomShowing(QStringLiteral("Ann is speaking")));
        std::atomic<int> calls = 0;
        // No roster, so the cleaned label Ann is what gets sampled.
        auto *monitor = new ActiveSpeakerMonitor(detection, {}, [&](const std::optional<QString> &) { ++calls; });
        std::shared_ptr<SpeakerTimeline> timeline = monitor->timeline();
        monitor->begin();
        QTRY_COMPARE(calls.load(), 1);
        // Deleting the monitor must end its polling loop: a further second of waiting brings no
        // more callbacks.
        delete monitor;
        QTest::qWait(1000);
        QCOMPARE(calls.load(), 1);
        QCOMPARE(timeline->samples().size(), 1); // the owner keeps the timeline
    }
};

QTEST_GUILESS_MAIN(TestSpeakerTimeline)
#include "tst_speaker_timeline.moc"
