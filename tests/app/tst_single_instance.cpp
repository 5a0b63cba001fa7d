#include "UrlHandOver.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// The application starts offscreen; a second start hands its URL (or the request for the
// window) to the running instance and exits 0 without opening anything of its own.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartHandsOverAndExits();
    void theCallbacksTokenIsNotInTheProcessArguments();
    void theDesktopsActivationGoesWithTheHandOver();
    void theWindowComesToTheFrontAtTheTimeOfTheStartup();
};

namespace {

QProcessEnvironment isolatedEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// An X server of the test's own: the window manager the test plays takes the root window's
// redirection, which only one client of a screen may hold, and would hold the windows of the
// other tests on the session's display.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24", nullptr};
        // Quiet: it reports each display number it finds taken on its way to a free one.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const bool spawned = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ) == 0;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char number[16] = {};
        if (spawned && ::read(fds[0], number, sizeof number - 1) > 0)
            m_display = ':' + QByteArray(number).trimmed();
        ::close(fds[0]);
    }
    ~XServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // ":N", or empty when Xvfb did not start.
    QByteArray display() const { return m_display; }

private:
    pid_t m_pid = 0;
    QByteArray m_display;
};

// The part of a window manager that the raise meets: it holds the root window's redirection
// (maps what asks to be mapped, places what asks to be placed), says it supports
// _NET_ACTIVE_WINDOW, and keeps the activation requests and the startup notification
// messages that reach the root window.
class WindowManager {
public:
    struct Activation {
        xcb_window_t window;
        quint32 source;
        quint32 time;
    };

    explicit WindowManager(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_startupBegin = atom("_NET_STARTUP_INFO_BEGIN");
        m_startupMore = atom("_NET_STARTUP_INFO");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY
                              | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_generic_error_t *error =
            xcb_request_check(m_connection, xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &mask));
        m_ready = error == nullptr;
        free(error);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1,
                            &m_activeWindow);
        xcb_flush(m_connection);
    }
    ~WindowManager() { xcb_disconnect(m_connection); }

    bool isReady() const { return m_ready; }

    // Answers what came in since the last call.
    void handleEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_MAP_REQUEST: {
                const auto *request = reinterpret_cast<xcb_map_request_event_t *>(event);
                mapped.append(request->window);
                xcb_map_window(m_connection, request->window);
                break;
            }
            case XCB_CONFIGURE_REQUEST: {
                const auto *request = reinterpret_cast<xcb_configure_request_event_t *>(event);
                configure(*request);
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == m_activeWindow)
                    activations.append({message->window, message->data.data32[0], message->data.data32[1]});
                else if (message->type == m_startupBegin || message->type == m_startupMore)
                    startupPiece(message->type == m_startupBegin, message->data.data8);
                break;
            }
            default:
                break;
            }
            free(event);
        }
        xcb_flush(m_connection);
    }

    QList<xcb_window_t> mapped;
    QList<Activation> activations;
    QList<QByteArray> startupMessages;

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    void configure(const xcb_configure_request_event_t &request)
    {
        uint32_t values[7];
        int count = 0;
        const std::pair<uint16_t, uint32_t> fields[] = {
            {XCB_CONFIG_WINDOW_X, uint32_t(request.x)},           {XCB_CONFIG_WINDOW_Y, uint32_t(request.y)},
            {XCB_CONFIG_WINDOW_WIDTH, request.width},             {XCB_CONFIG_WINDOW_HEIGHT, request.height},
            {XCB_CONFIG_WINDOW_BORDER_WIDTH, request.border_width}, {XCB_CONFIG_WINDOW_SIBLING, request.sibling},
            {XCB_CONFIG_WINDOW_STACK_MODE, request.stack_mode}};
        for (const auto &[flag, value] : fields)
            if (request.value_mask & flag)
                values[count++] = value;
        xcb_configure_window(m_connection, request.window, request.value_mask, values);
    }

    // Startup notification messages come in pieces of 20 bytes up to a closing zero.
    void startupPiece(bool first, const uint8_t *data)
    {
        if (first)
            m_startup.clear();
        const char *text = reinterpret_cast<const char *>(data);
        const qsizetype length = qstrnlen(text, 20);
        m_startup.append(text, length);
        if (length < 20)
            startupMessages.append(m_startup);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_startupBegin = XCB_ATOM_NONE;
    xcb_atom_t m_startupMore = XCB_ATOM_NONE;
    QByteArray m_startup;
    bool m_ready = false;
};

} // namespace

void SingleInstanceTest::secondStartHandsOverAndExits()
{
    QTemporaryDir home;
    const QProcessEnvironment environment = isolatedEnvironment(home);

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(QUORVELLA_APP));
    QVERIFY(first.waitForStarted());
    // The instance's hand-over socket in the private runtime folder.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(QStringLiteral("quorvella/instance"))), 15000);
    QCOMPARE(first.state(), QProcess::Running);

    const QStringList secondStarts[] = {{}, {QStringLiteral("quorvella://auth/callback?token=abc")}};
    for (const QStringList &arguments : secondStarts) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(QUORVELLA_APP), arguments);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }
    QCOMPARE(first.state(), QProcess::Running); // the running instance took both and goes on

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

// Another local user can read every process's arguments: a later start that hands over a
// sign-in callback must not show the session token there while it runs.
void SingleInstanceTest::theCallbacksTokenIsNotInTheProcessArguments()
{
    QTemporaryDir home;
    // This test stands in for the running instance: it holds the instance lock and takes the
    // hand-over, but answers only once it has looked at the second start's arguments.
    const QString folder = home.filePath(QStringLiteral("quorvella"));
    QVERIFY(QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/instance.lock")).constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    QLocalServer server;
    QVERIFY(server.listen(folder + QStringLiteral("/instance")));

    const QString address = QStringLiteral("quorvella://auth/callback?token=secret-session-token");
    QProcess second;
    second.setProcessEnvironment(isolatedEnvironment(home));
    second.start(QStringLiteral(QUORVELLA_APP), {address});
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 15000);
    QLocalSocket *handedOver = server.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(handedOver->canReadLine(), 15000);
    QCOMPARE(handedOver->readLine(), (address + QLatin1Char('\n')).toUtf8()); // the token went through the private socket

    // The second start waits for the answer now: long past its first step.
    QCOMPARE(second.state(), QProcess::Running);
    QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(second.processId()));
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    const QByteArray shown = arguments.readAll();
    QVERIFY2(!shown.contains("secret-session-token"), shown.constData());

    handedOver->write("ok\n");
    QVERIFY(handedOver->waitForBytesWritten(5000));
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    ::close(lock);
}

// The browser starts the program through the desktop, which puts its activation in the
// environment: the later start hands it over with the address, through the private socket.
void SingleInstanceTest::theDesktopsActivationGoesWithTheHandOver()
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("quorvella"));
    QVERIFY(QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    UrlHandOver instance(folder + QStringLiteral("/instance"));
    QVERIFY(instance.listen());
    QSignalSpy received(&instance, &UrlHandOver::urlReceived);

    QProcessEnvironment environment = isolatedEnvironment(home);
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("gnome-shell/Firefox/4021-3_TIME0"));
    environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("firefox/xdg-open/2-17-host_TIME81234"));
    QProcess second;
    QSignalSpy finished(&second, &QProcess::finished);
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(QUORVELLA_APP), {QStringLiteral("quorvella://auth/callback?token=abc")});
    QVERIFY(finished.wait(15000)); // serving the socket meanwhile
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toUrl(), QUrl(QStringLiteral("quorvella://auth/callback?token=abc")));
    const auto activation = received.first().at(1).value<DesktopActivation>();
    QCOMPARE(activation.waylandToken, QByteArray("gnome-shell/Firefox/4021-3_TIME0"));
    QCOMPARE(activation.startupId, QByteArray("firefox/xdg-open/2-17-host_TIME81234"));
}

// On an X server whose window manager prevents focus stealing, the running instance asks for
// its window's activation at the time of the user's action the startup id names, and ends
// that startup, which the later start, showing no window, never ends itself.
void SingleInstanceTest::theWindowComesToTheFrontAtTheTimeOfTheStartup()
{
    const XServer server;
    if (server.display().isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("Xvfb did not start (scripts/bootstrap installs it)");
        QSKIP("Xvfb did not start (scripts/bootstrap installs it)");
    }
    WindowManager windowManager(server.display());
    QVERIFY(windowManager.isReady());

    QTemporaryDir home;
    QProcessEnvironment environment = isolatedEnvironment(home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(QUORVELLA_APP));
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT((windowManager.handleEvents(), !windowManager.mapped.isEmpty()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.filePath(QStringLiteral("quorvella/instance"))), 15000);

    const QByteArray startupId = "firefox/xdg-open/2-17-host_TIME81234";
    environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromLatin1(startupId));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(QUORVELLA_APP), {QStringLiteral("quorvella://auth/callback?token=abc")});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);

    QTRY_VERIFY_WITH_TIMEOUT((windowManager.handleEvents(), windowManager.startupMessages.contains("remove: ID=" + startupId)), 15000);
    const auto atTheStartupsTime = [](const WindowManager::Activation &activation) { return activation.time == 81234; };
    const auto activation = std::find_if(windowManager.activations.cbegin(), windowManager.activations.cend(), atTheStartupsTime);
    QVERIFY2(activation != windowManager.activations.cend(), "no activation request at the startup's time");
    QVERIFY(windowManager.mapped.contains(activation->window));
    QCOMPARE(activation->source, 1u); // an application's request
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
