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
// With --recording it records instead, with Home shown, from a PulseAudio server of its own
// (a silent call and microphone), and prints
//
//   app_recording_cpu_percent        Home while a recording runs          (goal: at most 15)
//
// with the renderer that drew it. --opengl, in either mode, leaves the choice of renderer to the
// application, over OpenGL through Mesa's software rasterizer, as on a machine without a
// graphics card.
// A spinner or the recording's equalizer may cost something, but never a core. Run it inside
// a D-Bus session (dbus-run-session) on a machine with Xvfb; it needs no DISPLAY. It starts
// a Secret Service (gnome-keyring) of its own in that session for the sign-in's cookie.

#include "BenchCommon.h"
#include "Application.h"
#include "BrandFont.h"
#include "FakeAccountService.h"
#include "FakeModelHub.h"
#include "FindItem.h"
#include "MLXTaskExtractor.h"
#include "RandomCheckpoint.h"
#include "TinyModel.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
#include <fcntl.h>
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

// The Secret Service for this D-Bus session, with a fresh login keyring unlocked by a throw-away
// password (as scripts/test-session starts it); 0 when it did not start.
pid_t startKeyring()
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    const char password[] = "quorvella-bench";
    const bool written = spawned == 0 && write(fds[1], password, sizeof password - 1) == ssize_t(sizeof password - 1);
    close(fds[1]);
    return written ? pid : 0;
}

// A PulseAudio server of its own in `folder` (its socket in XDG_RUNTIME_DIR): a null sink as the
// default output, whose monitor is the call, and a silent microphone; 0 when it did not start.
pid_t startPulseAudio(const QString &folder)
{
    const QString script = folder + QStringLiteral("/bench.pa");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)
        || file.write("load-module module-native-protocol-unix\n"
                      "load-module module-null-sink sink_name=bench_call rate=48000 channels=2 norewinds=1\n"
                      "load-module module-null-sink sink_name=bench_mic_feed rate=48000 channels=1 norewinds=1\n"
                      "load-module module-remap-source source_name=bench_mic master=bench_mic_feed.monitor\n"
                      "set-default-sink bench_call\n"
                      "set-default-source bench_mic\n")
               < 0)
        return 0;
    file.close();
    const std::string fileArgument = "--file=" + script.toStdString();
    const char *argv[] = {"pulseaudio", "--daemonize=no", "-n", fileArgument.c_str(), "--exit-idle-time=-1",
                          "--realtime=no", "--high-priority=no", "--log-target=stderr", "--log-level=0", nullptr};
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) == 0 ? pid : 0;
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

struct Options {
    bool recording = false;
    bool openGl = false;
};

const char *rendererName(QQuickWindow *window)
{
    const QSGRendererInterface *renderer = window->rendererInterface();
    if (!renderer)
        return "unknown";
    return renderer->graphicsApi() == QSGRendererInterface::Software ? "software"
           : renderer->graphicsApi() == QSGRendererInterface::OpenGL ? "opengl"
                                                                       : "other";
}

int run(int argc, char *argv[], Options options)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvella"));
    QApplication::setOrganizationName(QStringLiteral("Quorvella"));
    QApplication::setQuitOnLastWindowClosed(false);
    Brand::registerFonts();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The sign-in keeps its cookie in the Secret Service: wait until the one started for this
    // session answers, rather than letting the app wait for it.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus || !QTest::qWaitFor([bus] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); }, 20000))
        std::fprintf(stderr, "bench_app_idle: no Secret Service in this D-Bus session\n");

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
    if (!options.recording)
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

    if (options.recording) {
        if (!ui.waitFor("the speech model", 180000, [&] { return ui.enabled(QStringLiteral("recordButton")); }))
            return 1;
        QTest::qWait(10000); // the language model's prewarm ends
        if (!ui.click(QStringLiteral("recordButton"))
            || !ui.waitFor("the recording", 20000, [&] { return ui.showing(QStringLiteral("equalizer")); }))
            return 1;
        QTest::qWait(2000);
        const Rest recording = rest(window, restMs);
        const bool stillRecording = ui.showing(QStringLiteral("equalizer"));
        std::printf("app_recording_cpu_percent=%.2f app_recording_frames=%d renderer=%s%s\n", recording.cpuPercent,
                    recording.frames, rendererName(window),
                    stillRecording ? "" : " (the recording did not run the whole time)");
        return stillRecording ? 0 : 1;
    }

    QTest::qWait(2000);
    const bool spinnerBefore = ui.showing(QStringLiteral("modelSpinner"));
    const Rest spinner = rest(window, restMs);
    const bool spinnerShown = spinnerBefore && ui.showing(QStringLiteral("modelSpinner"));

    if (!ui.waitFor("the speech model", 180000, [&] { return ui.enabled(QStringLiteral("recordButton")); }))
        return 1;
    QTest::qWait(10000); // the language model's prewarm ends
    const Rest home = rest(window, restMs);
    const double rss = bench::residentMb();

    if (!ui.click(QStringLiteral("navRowMeetings"))
        || !ui.waitFor("the library", 10000, [&] { return ui.showing(QStringLiteral("meetingsView")); }))
        return 1;
    QTest::qWait(2000);
    const Rest library = rest(window, restMs);

    ui.click(QStringLiteral("navRowHome"));
    window->showMinimized();
    QTest::qWait(2000);
    const Rest minimized = rest(window, restMs);

    std::printf("app_spinner_cpu_percent=%.2f app_spinner_frames=%d renderer=%s%s\n", spinner.cpuPercent,
                spinner.frames, rendererName(window), spinnerShown ? "" : " (the spinner was not shown the whole time)");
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
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--recording") == 0)
            options.recording = true;
        else if (qstrcmp(argv[i], "--opengl") == 0)
            options.openGl = true;
        else {
            std::fprintf(stderr, "usage: bench_app_idle [--recording] [--opengl]\n");
            return 2;
        }
    }

    // A home of its own: the run never touches the settings, keyring entries, sound server or
    // documents of whoever runs it.
    QTemporaryDir home;
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    std::string display;
    const pid_t xvfb = startXvfb(display);
    if (!xvfb) {
        std::fprintf(stderr, "bench_app_idle: Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", display.c_str());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!options.openGl)
        qputenv("QT_QUICK_BACKEND", "software");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    const pid_t windowManager = startWindowManager();
    const pid_t keyring = startKeyring();
    const pid_t pulse = options.recording ? startPulseAudio(home.path()) : 0;
    if (options.recording && !pulse) {
        std::fprintf(stderr, "bench_app_idle: PulseAudio did not start\n");
        return 1;
    }

    const int status = run(1, argv, options);
    stop(pulse);
    stop(keyring);
    stop(windowManager);
    stop(xvfb);
    return status;
}
