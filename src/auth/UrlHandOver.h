#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QLocalServer;
class QLocalSocket;

// What the desktop gives a program it starts so that the program's window may come in front
// of the application the user was in (a window manager that prevents focus stealing refuses
// it otherwise): an activation token on Wayland, a startup id on X11. A later start finds
// them in its environment and hands them to the running instance, whose window is the one to
// come to the front. They come from outside: each is kept only when it is short and printable
// ASCII, and is never shown or logged.
struct DesktopActivation {
    static constexpr qsizetype maxBytes = 512;

    QByteArray waylandToken; // XDG_ACTIVATION_TOKEN
    QByteArray startupId;    // DESKTOP_STARTUP_ID

    // Read from this process's environment. Qt's X11 connection takes DESKTOP_STARTUP_ID out
    // of the environment: call this before the application object exists.
    static DesktopActivation fromEnvironment();
    // `value` when it is an acceptable token or id, else empty.
    static QByteArray checked(const QByteArray &value);
    // The X server time of the user's action that led to the start: the number after the
    // startup id's last "_TIME".
    std::optional<quint32> startupTime() const;
};

// Hands a "quorvella:" URL from a second process to the running one. The browser starts
// the program with the sign-in callback URL; that process gives the URL to the instance
// that is waiting for it, with the desktop's activation for the instance's window, and exits.
//
// On the socket, the later start sends the URL on a line of its own, then a line
// "NAME=value" for each activation value it has, then an empty line; the instance answers
// "ok" once it has the URL. A start of an earlier version sends the URL alone and goes when
// it has the answer: its URL is taken without activation.
//
// The socket lives in a folder of the user's own (made 0700 and checked to belong to the
// user), so no other account can listen in place of the application or feed it URLs. Only
// "quorvella:" URLs of bounded length are passed on.
//
// One instance for sure: the instance holds a lock on a file beside the socket from its
// check at start to its end, so two starts at once cannot both go on, and a start that
// finds the lock held waits for that instance's socket.
class UrlHandOver : public QObject {
    Q_OBJECT
public:
    // The longest URL handed over, in bytes.
    static constexpr qsizetype maxUrlBytes = 16 * 1024;

    explicit UrlHandOver(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~UrlHandOver() override;

    // The socket of this user's running instance; empty when no private folder could be made.
    static QString defaultSocketPath();
    // A folder only this user can enter: "quorvella" in the session's runtime folder when that
    // is sound, else in the user's cache folder. Made 0700 when missing; empty when it is not
    // a folder of this user's that only this user can enter.
    static QString privateFolder();
    // The first "quorvella:" URL among the program's arguments.
    static std::optional<QUrl> schemeUrlFromArguments(const QStringList &arguments);
    // Gives `url` and `activation` to the instance listening on `socketPath`, waiting at most
    // `timeoutMs` (also for an instance that holds the lock but does not listen yet). True
    // when that instance took the URL: the caller then exits. Blocks; meant for start-up,
    // before the event loop runs.
    static bool sendToRunningInstance(const QUrl &url, const DesktopActivation &activation = {},
                                      const QString &socketPath = defaultSocketPath(), int timeoutMs = 3000);

    // Takes the instance lock and keeps it for this object's life. False when another
    // instance holds it (or the lock file cannot be opened).
    bool claim();
    // Claims, then starts taking URLs from later processes. False when another instance
    // holds the lock or the socket cannot be made.
    bool listen();

Q_SIGNALS:
    void urlReceived(const QUrl &url, const DesktopActivation &activation);

private:
    class Incoming;
    void readFrom(QLocalSocket *socket, Incoming *incoming);
    void deliver(Incoming *incoming);

    QString m_socketPath;
    QLocalServer *m_server;
    int m_lock = -1; // the open lock file while this is the instance
};
