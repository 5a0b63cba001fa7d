// The application at rest. The same composition main() makes runs on an X display of its own
// (Xvfb, with openbox when it is installed, so that minimizing means what it does on a
// desktop) with software rendering, signed in to a development account service on 127.0.0.1,
// with tiny generated models from a model hub on 127.0.0.1. It rests 30 s in each place a user
// leaves it and prints the process's processor time over the rest, in percent of one core, and
// the frames the window drew meanwhile (none, at rest):
//
//   app_spinner_cpu_percent          Home while the speech model is fetched (its spinner shows)
//   app_idle_cpu_percent             Home with the model ready            (goal: at most 0.5)
//   app_idle_library_cpu_percent     the meetings library                 (goal: at most 0.5)
//   app_idle_minimized_cpu_percent   the window minimized                 (goal: at most 0.5)
//   app_rss_mb                       resident memory at rest on Home
//
// A spinner may cost something, but never a core. Run it inside a D-Bus session
// (dbus-run-session) on a machine with Xvfb; it needs no DISPLAY.

#include "Application.h"
#include "BrandFont.h"
#include "FakeAccountService.h"
#include "FakeModelHub.h"
#include "FindItem.h"
#include "MLXTaskExtractor.h"
#include "RandomCheckpoint.h"
#include "TinyModel.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)

extern char **environ;

namespace {

constexpr int restMs = 30000;

// Xvfb on the first free display, which it names through -displayfd; 0 when it did not start.
pid_t startXvfb(std::string &display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const std::string fd = std::to_string(fds[1]);
    const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char **>(argv), environ);
    close(fds[1]);
    char number[16] = {};
    const ssize_t read = spawned == 0 ? ::read(fds[0], number, sizeof number - 1) : -1;
    close(fds[0]);
    if (read <= 0)
        return 0;
    display = ":" + std::to_string(std::strtol(number, nullptr, 10));
    return pid;
}

pid_t startWindowManager()
{
    const char *argv[] = {"openbox", "--sm-disable", nullptr};
    pid_t pid = 0;
    return posix_spawnp(&pid, "openbox", nullptr, nullptr, const_cast<char **>(argv), environ) == 0 ? pid : 0;
}

void stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// User and system processor time of this process so far, in clock ticks (/proc/self/stat).
long long cpuTicks()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

struct Rest {
    double cpuPercent = 0;
    int frames = 0; // frames the window drew meanwhile
};

// Lets the application run undisturbed for `ms`, as its own event loop would, and gives the
// processor time it took in percent of one core and the frames the window drew.
Rest rest(QQuickWindow *window, int ms)
{
    Rest result;
    const QMetaObject::Connection counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&result] { ++result.frames; });
    const long long before = cpuTicks();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    const long long after = cpuTicks();
    QObject::disconnect(counting);
    result.cpuPercent = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / (ms / 1000.0);
    return result;
}

class Driver {
public:
    explicit Driver(QQuickWindow *window) : m_window(window) {}

    bool showing(const QString &name) const
    {
        QQuickItem *found = findItem(m_window->contentItem(), name);
        return found && found->isVisible();
    }
    bool enabled(const QString &name) const
    {
        QQuickItem *found = findItem(m_window->contentItem(), name);
        return found && found->isVisible() && found->isEnabled();
    }
    bool waitFor(const QString &what, int ms, const std::function<bool()> &condition) const
    {
        if (QTest::qWaitFor(condition, ms))
            return true;
        std::fprintf(stderr, "bench_app_idle: gave up waiting for %s\n", qPrintable(what));
        return false;
    }
    bool click(const QString &name) const
    {
        QQuickItem *control = findItem(m_window->contentItem(), name);
        if (!control || !control->isVisible() || !control->isEnabled())
            return false;
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
        return true;
    }
    bool type(const QString &field, const QString &text) const
    {
        if (!click(field))
            return false;
        for (const QChar character : text)
            QTest::keyClick(m_window, character.toLatin1());
        return true;
    }

private:
    QQuickWindow *m_window;
};

int run(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvella"));
    QApplication::setOrganizationName(QStringLiteral("Quorvella"));
    QApplication::setQuitOnLastWindowClosed(false);
    Brand::registerFonts();
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QTemporaryDir documents;
    QTemporaryDir checkpoint;
    // The speech model the hub offers; one of its files stalls at its first download, so the
    // model is fetched for one stall time-out (60 s) before it gets ready.
    writeCheckpointSaying(checkpoint.path().toStdString(), {" Hello", "."}, 1.0);
    FakeModelHub hub;
    for (const QString &name : QDir(checkpoint.path()).entryList(QDir::Files)) {
        QFile file(checkpoint.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray content = file.readAll();
        for (const char *repository : {"openai/whisper-small", "openai/whisper-large-v3-turbo", "openai/whisper-large-v3"})
            hub.addFile(QString::fromLatin1(repository), name, content);
    }
    hub.faults[QStringLiteral("config.json")] = {FakeModelHub::Fault{.status = 0, .stallAfter = 0}};
    qputenv("HF_ENDPOINT", hub.endpoint().toString().toUtf8());
    lmtest::TinyModelSpec model;
    model.format = lmtest::WeightFormat::q4;
    lmtest::writeTinyModel(MLXTaskExtractor::modelFolder(documents.path()).toStdString(), model);

    FakeAccountService accounts;
    accounts.accounts.insert(QStringLiteral("demo@quorvella.test"),
                             {QStringLiteral("demo-user"), QStringLiteral("demo password"), QStringLiteral("Demo User"), true});

    Application app({.documentsFolder = documents.path(), .accountBase = accounts.base()});
    if (!app.load())
        return 1;
    app.showTray();
    auto *window = qobject_cast<QQuickWindow *>(app.engine().rootObjects().value(0));
    if (!window || !QTest::qWaitForWindowExposed(window))
        return 1;
    const Driver ui(window);

    // Sign in, and leave the first-run setup for later.
    if (!ui.waitFor("the sign-in screen", 20000, [&] { return ui.showing(QStringLiteral("emailField")); })
        || !ui.type(QStringLiteral("emailField"), QStringLiteral("demo@quorvella.test"))
        || !ui.type(QStringLiteral("passwordField"), QStringLiteral("demo password"))
        || !ui.click(QStringLiteral("signInButton"))
        || !ui.waitFor("the first-run setup", 20000, [&] { return ui.showing(QStringLiteral("skipSetupButton")); })
        || !ui.click(QStringLiteral("skipSetupButton"))
        || !ui.waitFor("the Home page", 20000, [&] { return !ui.showing(QStringLiteral("onboardingView")); }))
        return 1;

    QTest::qWait(2000);
    const bool spinnerBefore = ui.showing(QStringLiteral("modelSpinner"));
    const Rest spinner = rest(window, restMs);
    const bool spinnerShown = spinnerBefore && ui.showing(QStringLiteral("modelSpinner"));

    if (!ui.waitFor("the speech model", 180000, [&] { return ui.enabled(QStringLiteral("recordButton")); }))
        return 1;
    QTest::qWait(10000); // the language model's prewarm ends
    const Rest home = rest(window, restMs);
    const double rss = residentMb();

    if (!ui.click(QStringLiteral("navRowMeetings"))
        || !ui.waitFor("the library", 10000, [&] { return ui.showing(QStringLiteral("meetingsView")); }))
        return 1;
    QTest::qWait(2000);
    const Rest library = rest(window, restMs);

    ui.click(QStringLiteral("navRowHome"));
    window->showMinimized();
    QTest::qWait(2000);
    const Rest minimized = rest(window, restMs);

    std::printf("app_spinner_cpu_percent=%.2f app_spinner_frames=%d%s\n", spinner.cpuPercent, spinner.frames,
                spinnerShown ? "" : " (the spinner was not shown the whole time)");
    std::printf("app_idle_cpu_percent=%.2f app_idle_frames=%d app_idle_library_cpu_percent=%.2f "
                "app_idle_library_frames=%d app_idle_minimized_cpu_percent=%.2f app_idle_minimized_frames=%d "
                "app_rss_mb=%.1f\n",
                home.cpuPercent, home.frames, library.cpuPercent, library.frames, minimized.cpuPercent,
                minimized.frames, rss);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A home of its own: the run never touches the settings, keyring entries or documents of
    // whoever runs it.
    QTemporaryDir home;
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    qputenv("HOME", home.path().toUtf8());

    std::string display;
    const pid_t xvfb = startXvfb(display);
    if (!xvfb) {
        std::fprintf(stderr, "bench_app_idle: Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", display.c_str());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    const pid_t windowManager = startWindowManager();

    const int status = run(argc, argv);
    stop(windowManager);
    stop(xvfb);
    return status;
}
