/*
 * Defines the Home screen's pictures. Every entry loads the same four-card scroll view and runs
 * freshHome before loading. freshHome rebuilds a HomeFixture, configures it, and drives it into
 * one state: idle, recording, transcribed and summarized, a long transcript, or a filled task
 * queue. After loading, each picture either waits for fade-ins or scrolls to the queue. All
 * entries share one holder, so each rebuild first destroys the previous picture's fixture.
 */
#include "HomeFixture.h"
#include "Scene.h"
#include "TaskOutcome.h"

#include <memory>

namespace {

// The four Home cards stacked as the home page stacks them.
const QString cards = QStringLiteral(R"(import QtQuick
import QtQuick.Controls
import Quorvella.UI
import Quorvella.Views
ScrollView {
    background: Rectangle { color: Theme.paper }
    contentWidth: availableWidth
    Column {
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 18
        RecordSection { width: parent.width }
        TranscriptSection { width: parent.width }
        SummarySection { width: parent.width }
        QueueSection { width: parent.width }
    }
}
)");

// The coordinator over fakes behind the cards of one picture, made afresh for each.
using Home = std::shared_ptr<std::unique_ptr<HomeFixture>>;

// The holder is a shared_ptr to a unique_ptr, so every closure built from it replaces the same
// fixture.
std::function<void(Scene &)> freshHome(Home home, std::function<void(HomeFixture &)> setUp)
{
    return [home, setUp](Scene &) {
        // The old fixture is destroyed before the new one is made, so two fixtures never exist at
        // once.
        home->reset();
        *home = std::make_unique<HomeFixture>();
        HomeFixture &f = **home;
        // The view model is configured and the model prepared before setUp, so every setUp starts
        // from a configured coordinator.
        f.vm.configure(f.base.config);
        f.prepareModel();
        if (setUp)
            setUp(f);
        // The page is handed over only after setUp, already in its set-up state.
        HomePage::provide(&f.page);
    };
}

void record(HomeFixture &f)
{
    f.vm.toggleRecording();
    // QTRY_COMPARE keeps the event loop running until the phase matches or the timeout fails the
    // check.
    QTRY_COMPARE(f.vm.phase(), AppViewModel::Phase::Recording);
}

void transcribe(HomeFixture &f)
{
    record(f);
    // The second toggle stops recording; Ready means the transcript exists.
    f.vm.toggleRecording();
    QTRY_COMPARE(f.vm.phase(), AppViewModel::Phase::Ready);
}

// New transcript lines and task cards fade in; the picture waits for them.
void settle(Scene &, QQuickItem &)
{
    QTest::qWait(300);
}

// Scrolls the page down to the task queue.
void showQueue(Scene &scene, QQuickItem &page)
{
    // A ScrollView's contentItem is its flickable; if there is none, nothing scrolls but the wait
    // still happens.
    if (auto *flickable = page.property("contentItem").value<QObject *>())
        flickable->setProperty("contentY", 480);
    settle(scene, page);
}

} // namespace

QList<Shot> homeShots()
{
    // One holder is shared by all five entries.
    const Home home = std::make_shared<std::unique_ptr<HomeFixture>>();
    return {
        {QStringLiteral("home-cards-idle"), cards, freshHome(home, {}), settle},
        {QStringLiteral("home-cards-recording"), cards, freshHome(home, record), settle},
        {QStringLiteral("home-cards-transcript-summary"), cards,
         freshHome(home, [](HomeFixture &f) {
             transcribe(f);
             failureOf(f.vm.summarize());
         }),
         settle},
        {QStringLiteral("home-cards-long-transcript"), cards,
         freshHome(home,
                   [](HomeFixture &f) {
                       Transcript transcript;
                       // 300 segments, 4 seconds apart (0 to 1196 s). Every third segment is "you"
                       // and the rest "others"; odd indices get the short line and even ones the
                       // long line.
                       for (int i = 0; i < 300; ++i) {
                           TranscriptSegment segment;
                           segment.start = i * 4.0;
                           segment.speaker = i % 3 == 0 ? Speaker::you : Speaker::others;
                           segment.text = i % 2 ? QStringLiteral("Agreed, let's keep the release on Friday.")
                                                : QStringLiteral("The export fix ships first; the dashboard still "
                                                                 "reads the old table, so we check the numbers "
                                                                 "against last week's before anyone presents them.");
                           transcript.segments.append(segment);
                       }
                       // The transcript is set on the model directly, not recorded, then the
                       // page's transcript view is refreshed to read it.
                       f.vm.transcriptModel()->setTranscript(transcript);
                       f.page.transcript()->refresh();
                   }),
         settle},
        {QStringLiteral("home-cards-queue"), cards,
         freshHome(home, [](HomeFixture &f) {
             transcribe(f);
             failureOf(f.vm.summarize());
             failureOf(f.vm.extractTasks());
             // The fake tracker gets one Linear project, T1, before the system is chosen and
             // onSystemChange runs, so setProjectId finds it.
             f.base.tickets->projects[TicketSystem::linear] = {{QStringLiteral("T1"), QStringLiteral("Core")}};
             f.vm.setTicketSystem(TicketSystem::linear);
             failureOf(f.vm.onSystemChange());
             f.vm.setProjectId(QStringLiteral("T1"));
             // The first extracted task is pushed, then a new task is added from the first
             // transcript segment.
             failureOf(f.vm.push(f.vm.taskList().first()));
             f.vm.addTask(f.vm.transcriptValue().segments.first());
         }),
         showQueue},
    };
}
