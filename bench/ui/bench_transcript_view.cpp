// A meeting's transcript on screen, at 100, 1,000 and 5,000 lines: on the Home page's
// transcript card and in the library's meeting editor (selectable text), with software
// rendering. For each view it takes the time from handing over the transcript to the first
// frame that shows it, the resident memory that added, and then scrolls through the whole
// transcript 200 points a frame and keeps the slowest frame. Each size runs in a process of
// its own, so memory freed by one size does not hide the next one's. One line a size, the
// worse of the two views first, then each view's own figures:
//
//   lines=N transcript_view_ms=… transcript_view_mb=… transcript_scroll_worst_frame_ms=… home_… editor_…
//
// Goal at 5,000 lines: at most 150 ms, 30 MB and no frame over 50 ms.

#include "BenchCommon.h"
#include "BrandFont.h"
#include "HomeFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)

namespace {

const int sizes[] = {100, 1000, 5000};

// An hour's meeting has about 1,200 lines of a sentence or two each, from both tracks.
Transcript transcriptOf(int lines)
{
    const QStringList sentences = {
        QStringLiteral("Let's go through the release checklist before Friday."),
        QStringLiteral("I think the migration is done, but the dashboard still reads the old table and we should "
                       "check the numbers against last week's export before anyone presents them."),
        QStringLiteral("Agreed."),
        QStringLiteral("Can you take the follow-up with the design team about the onboarding screens?"),
        QStringLiteral("The build on the integration branch failed twice this morning, both times in the audio "
                       "tests, which makes me think it is the test machine rather than the change itself."),
    };
    Transcript transcript;
    for (int i = 0; i < lines; ++i) {
        TranscriptSegment segment;
        segment.start = i * 3.0;
        segment.speaker = i % 3 == 0 ? Speaker::you : Speaker::others;
        segment.text = sentences.at(i % sentences.size());
        if (i % 7 == 1)
            segment.speakerName = QStringLiteral("Priya");
        transcript.segments.append(segment);
    }
    return transcript;
}

struct ViewFigures {
    double ms = 0;
    double mb = 0;
    double worstFrameMs = 0;
};

// Draws the next frame and gives the milliseconds since `clock` started. The wait ends on the
// frame itself rather than on a polled flag, and the frame is asked for even when nothing
// changed, so the figure holds the window's work and no polling or idle timer.
double untilNextFrame(QQuickWindow &window, const QElapsedTimer &clock)
{
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, [&loop] {
        std::fprintf(stderr, "bench_transcript_view: no frame within a minute\n");
        loop.exit(1);
    });
    window.update();
    if (loop.exec() != 0)
        std::exit(1);
    return double(clock.nsecsElapsed()) / 1e6;
}

// Scrolls `flickable` from top to bottom, `step` points a frame; the slowest frame in ms.
double scrollThrough(QQuickWindow &window, QQuickItem &flickable, qreal step)
{
    double worst = 0;
    flickable.setProperty("contentY", 0);
    untilNextFrame(window, QElapsedTimer());
    for (;;) {
        const qreal bottom = flickable.property("contentHeight").toReal() - flickable.height()
                             + flickable.property("originY").toReal();
        const qreal at = flickable.property("contentY").toReal();
        if (at >= bottom)
            break;
        QElapsedTimer clock;
        clock.start();
        flickable.setProperty("contentY", std::min(at + step, bottom));
        worst = std::max(worst, untilNextFrame(window, clock));
    }
    return worst;
}

std::unique_ptr<QQuickWindow> windowFor(QQmlEngine &engine, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("bench:view.qml")));
    QTest::qWaitFor([&component] { return !component.isLoading(); }, 60000);
    auto *window = qobject_cast<QQuickWindow *>(component.create());
    if (!window) {
        std::fprintf(stderr, "bench_transcript_view: %s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    window->show();
    QTest::qWaitForWindowExposed(window);
    untilNextFrame(*window, QElapsedTimer());
    return std::unique_ptr<QQuickWindow>(window);
}

// The Home card as the page places it, in a window of the application's default size.
ViewFigures homeCard(QQmlEngine &engine, HomeFixture &fixture, const Transcript &transcript)
{
    const auto window = windowFor(engine, R"(
        import QtQuick
        import Quorvella.UI
        import Quorvella.Views
        Window {
            width: 1100; height: 720
            color: Theme.paper
            TranscriptSection { x: 20; y: 20; width: 780; maxListHeight: 620 }
        })");
    QQuickItem *rows = window->findChild<QQuickItem *>(QStringLiteral("transcriptRows"));
    const double before = bench::residentMb();
    QElapsedTimer clock;
    clock.start();
    fixture.vm.transcriptModel()->setTranscript(transcript);
    fixture.page.transcript()->refresh();
    ViewFigures figures;
    figures.ms = untilNextFrame(*window, clock);
    figures.mb = bench::residentMb() - before;
    QTest::qWait(600); // the lines' fade-in ends
    figures.worstFrameMs = scrollThrough(*window, *rows, 200);
    return figures;
}

// The library's editor of a stored meeting with the transcript as its text.
ViewFigures editor(QQmlEngine &engine, HomeFixture &fixture, const Transcript &transcript)
{
    Meeting meeting;
    meeting.title = QStringLiteral("Quarterly planning");
    meeting.transcript = transcript.plainText();
    fixture.base.store.add(meeting);
    engine.rootContext()->setContextProperty(QStringLiteral("benchVm"), &fixture.vm);
    engine.rootContext()->setContextProperty(QStringLiteral("benchMeetingId"), meeting.id.toString(QUuid::WithoutBraces));
    const auto window = windowFor(engine, R"(
        import QtQuick
        import Quorvella.UI
        import Quorvella.Views
        Window {
            width: 1100; height: 720
            color: Theme.paper
            property bool shown: false
            Loader { anchors.fill: parent; active: shown
                     sourceComponent: MeetingDetailView { vm: benchVm; meetingId: benchMeetingId } }
        })");
    const double before = bench::residentMb();
    QElapsedTimer clock;
    clock.start();
    window->setProperty("shown", true);
    ViewFigures figures;
    figures.ms = untilNextFrame(*window, clock);
    figures.mb = bench::residentMb() - before;
    QQuickItem *page = window->findChild<QQuickItem *>(QStringLiteral("editorPage"));
    figures.worstFrameMs = scrollThrough(*window, *page, 200);
    return figures;
}

int measure(int argc, char *argv[], int lines)
{
    qputenv("QT_QUICK_BACKEND", "software");
    // A frame is drawn as soon as it is asked for, not after the platform's idle delay of 5 ms.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QStandardPaths::setTestModeEnabled(true);
    Brand::registerFonts();
    HomeFixture fixture;
    fixture.vm.configure(fixture.base.config);
    HomePage::provide(&fixture.page);
    const Transcript transcript = transcriptOf(lines);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const ViewFigures home = homeCard(engine, fixture, transcript);
    const ViewFigures stored = editor(engine, fixture, transcript);
    std::printf("lines=%d transcript_view_ms=%.1f transcript_view_mb=%.1f transcript_scroll_worst_frame_ms=%.1f "
                "home_view_ms=%.1f home_view_mb=%.1f home_scroll_worst_frame_ms=%.1f "
                "editor_view_ms=%.1f editor_view_mb=%.1f editor_scroll_worst_frame_ms=%.1f\n",
                lines, std::max(home.ms, stored.ms), std::max(home.mb, stored.mb),
                std::max(home.worstFrameMs, stored.worstFrameMs), home.ms, home.mb, home.worstFrameMs, stored.ms,
                stored.mb, stored.worstFrameMs);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--lines") == 0)
        return measure(1, argv, QByteArray(argv[2]).toInt());
    QCoreApplication app(argc, argv);
    int status = 0;
    for (const int lines : sizes) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--lines"), QString::number(lines)});
        if (!run.waitForFinished(-1) || run.exitCode() != 0)
            status = 1;
    }
    return status;
}
