// The meetings library in the real main window: the window the application loads (start-up
// gate, sidebar, Home and the library's pages) over the coordinator with fakes and a meetings
// store on a generated workspace of bench_library's varied shape, drawn by Qt Quick's software
// renderer as on a machine without a graphics card, and driven with the mouse and keyboard.
// A 5 ms timer on the window's thread measures how long the thread was kept from running over
// each step a user takes:
//
//   listed   from the window's first frame (Home) to the library listing every meeting:
//            Meetings is clicked at once, while a large workspace is still being read
//   open     then until the first meeting's editor shows its transcript
//   row      another meeting's row clicked, until its editor shows it
//   tag      a tag typed and added, until it is in the file and the store has settled
//   long     a two-hour meeting's row clicked, until its editor shows its transcript
//   again    the library shown again (Home, then Meetings), until it lists every meeting and
//            shows the first one
//
// One line per size (200 and 10,000 meetings, each in a process of its own):
//
//   meetings=N library_view_stall_ms=…   the longest stall over those steps
//
// and each step's stall on standard error. Goal: no step keeps the window's thread for more
// than 50 ms, and none costs more at 10,000 meetings than at 200.
//
// bench_library_view [N ...] measures the given sizes instead. QT_QPA_PLATFORM picks another
// platform than the offscreen one (xcb, for a window on a display).

#include "BrandFont.h"
#include "FakeApp.h"
#include "FindItem.h"
#include "HomePage.h"
#include "LibraryWorkspace.h"
#include "SettingsDesktopFakes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)

namespace {

using namespace libraryBench;

[[noreturn]] void giveUp(const char *what)
{
    std::fprintf(stderr, "bench_library_view: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// Runs the event loop until the window has drawn a frame asked for now.
void untilNextFrame(QQuickWindow &window)
{
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
    window.update();
    if (loop.exec() != 0)
        giveUp("no frame within a minute");
}

class Window {
public:
    explicit Window(QQuickWindow &window) : m_window(window) {}

    QQuickItem *item(const QString &name, QObject *under = nullptr) const
    {
        return findItem(under ? under : m_window.contentItem(), name);
    }
    bool showing(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    void click(QQuickItem *control) const
    {
        if (!control || !control->isVisible())
            giveUp("a control to click is not shown");
        QTest::mouseClick(&m_window, Qt::LeftButton, {},
                          control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
    }
    void click(const QString &name) const { click(item(name)); }
    void type(const QString &text) const
    {
        for (const QChar character : text)
            QTest::keyClick(&m_window, character.toLatin1());
    }
    void key(Qt::Key key) const { QTest::keyClick(&m_window, key); }

    // The list of meetings, when the library is shown and lists `count` rows.
    QQuickItem *listing(int count) const
    {
        QQuickItem *rows = item(QStringLiteral("meetingRows"));
        return rows && rows->isVisible() && rows->property("count").toInt() == count ? rows : nullptr;
    }
    // Whether the editor shows the meeting with that id, with at least `lines` lines of its
    // transcript.
    bool editing(const QUuid &id, int lines) const
    {
        QQuickItem *pane = item(QStringLiteral("detailPane"));
        QQuickItem *editor = pane ? item(QStringLiteral("meetingEditor"), pane) : nullptr;
        QQuickItem *page = editor ? item(QStringLiteral("editorPage"), editor) : nullptr;
        return page && editor->isVisible() && QUuid::fromString(editor->property("meetingId").toString()) == id
               && page->property("count").toInt() >= lines;
    }

    QQuickWindow &window() const { return m_window; }

private:
    QQuickWindow &m_window;
};

constexpr int patienceMs = 600000;

int measure(int argc, char *argv[], int count, const QString &workspace)
{
    qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The workspace's scripts are drawn with fallback fonts: a line for each is no news here.
    qputenv("QT_LOGGING_RULES", "qt.text.font.db=false;qt.qpa.fonts=false");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    Brand::registerFonts();

    // The application's objects over fakes, signed in, with the coordinator over the workspace.
    QTemporaryDir home;
    FakeApp scene;
    scene.account.signedIn = true;
    Library library(workspace, home.path());
    FakeClipboard clipboard;
    HomePage homePage(*library.vm, HomeDesktop{clipboard, library.urlOpener});
    HomePage::provide(&homePage);
    SettingsDesktopFakes desktop;
    AppEnvironment::Objects objects = scene.environment->objects();
    objects.vm = library.vm.get();
    objects.keychain = &scene.keychain;
    objects.network = &library.network;
    desktop.standIn(objects);
    AppEnvironment environment(objects);
    AppEnvironment::provide(&environment);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Quorvella/Views/Main.qml")));
    auto *quickWindow = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!quickWindow)
        giveUp("the main window did not load");
    quickWindow->resize(1100, 720);
    const Window ui(*quickWindow);
    if (!QTest::qWaitForWindowExposed(quickWindow))
        giveUp("the window was never shown");
    while (scene.account.waiting()) // the session restore ends at once
        scene.account.finish();
    if (!spinUntil([&] { return ui.showing(QStringLiteral("contentView")); }, patienceMs))
        giveUp("the Home page never showed");
    untilNextFrame(*quickWindow);

    StallMeter meter;
    QList<std::pair<const char *, double>> stalls;
    // One step: `act`, then the event loop runs until `done` holds, a frame is drawn and the
    // window has had `settleMs` more.
    const auto step = [&](const char *name, const std::function<void()> &act, const std::function<bool()> &done,
                          int settleMs) {
        meter.reset();
        act();
        if (!spinUntil(done, patienceMs))
            giveUp(name);
        untilNextFrame(*quickWindow);
        spinFor(settleMs);
        stalls.append({name, meter.worstMs()});
    };

    MeetingStore &store = *library.store;
    const auto meetingAt = [&](int index) { return store.meetings().at(index); };
    QUuid firstId;
    step("listed", [&] { ui.click(QStringLiteral("navRowMeetings")); },
         [&] { return ui.listing(count) != nullptr; }, 0);
    firstId = meetingAt(0).id;
    step("open", [] {}, [&] { return ui.editing(firstId, 1); }, 500);

    // The rows are the store's, newest first: row i is the varied workspace's meeting i.
    const auto isTwoHours = [](int index) { return variedMeeting(index).transcript.toString().count(u'\n') > 2000; };
    int other = 1;
    while (isTwoHours(other))
        ++other;
    int twoHours = 2;
    while (twoHours == other || !isTwoHours(twoHours))
        ++twoHours;
    if (twoHours >= count)
        giveUp("the workspace holds no two-hour meeting");
    if (!meetingAt(twoHours).title.startsWith(QString::number(twoHours) + u' '))
        giveUp("the store does not list the workspace's meetings in its order");
    const auto rowOf = [&](int index) {
        QQuickItem *rows = ui.listing(count);
        QMetaObject::invokeMethod(rows, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0 /* Beginning */));
        untilNextFrame(*quickWindow);
        return ui.item(QStringLiteral("meetingRow:") + meetingAt(index).title, rows);
    };

    QQuickItem *row = rowOf(other);
    const QUuid otherId = meetingAt(other).id;
    step("row", [&] { ui.click(row); }, [&] { return ui.editing(otherId, 1); }, 500);

    const QByteArray stamp = fileStamp(workspace + QStringLiteral("/meetings.json"));
    ui.click(QStringLiteral("newTagField"));
    step("tag",
         [&] {
             ui.type(QStringLiteral("Benchmark"));
             ui.key(Qt::Key_Return);
         },
         [&] { return fileStamp(workspace + QStringLiteral("/meetings.json")) != stamp; }, 1000);
    if (!meetingAt(other).tags.contains(QStringLiteral("Benchmark")))
        giveUp("the tag was not stored");

    row = rowOf(twoHours);
    const QUuid twoHoursId = meetingAt(twoHours).id;
    step("long", [&] { ui.click(row); }, [&] { return ui.editing(twoHoursId, 2000); }, 500);

    step("again",
         [&] {
             ui.click(QStringLiteral("navRowHome"));
             if (!spinUntil([&] { return !ui.showing(QStringLiteral("meetingsView")); }, patienceMs))
                 giveUp("Home never showed again");
             untilNextFrame(*quickWindow);
             ui.click(QStringLiteral("navRowMeetings"));
         },
         [&] { return ui.listing(count) && ui.editing(firstId, 1); }, 500);

    double worst = 0;
    QByteArray perStep;
    for (const auto &[name, ms] : stalls) {
        worst = std::max(worst, ms);
        perStep += QByteArray(" ") + name + "_stall_ms=" + QByteArray::number(ms, 'f', 1);
    }
    std::fprintf(stderr, "meetings=%d%s\n", count, perStep.constData());
    std::printf("meetings=%d library_view_stall_ms=%.1f\n", count, worst);
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--measure") == 0)
        return measure(1, argv, QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (const QString &argument : app.arguments().mid(1))
        sizes.append(argument.toInt());
    if (sizes.isEmpty())
        sizes = {200, 10000};
    int status = 0;
    for (const int count : sizes) {
        QTemporaryDir dir;
        const QString workspace = dir.filePath(QStringLiteral("Workspace"));
        const qint64 bytes = writeWorkspace(workspace, count, Shape::Varied);
        std::fprintf(stderr, "meetings=%d written: %.1f MB\n", count, double(bytes) / (1024.0 * 1024.0));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), QString::number(count), workspace});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            status = 1;
    }
    return status;
}
