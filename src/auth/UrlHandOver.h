#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QLocalServer;
class QLocalSocket;

// Hands a "quorvella:" URL from a second process to the running one. The browser starts
// the program with the sign-in callback URL; that process gives the URL to the instance
// that is waiting for it and exits.
//
// The socket lives in the user's private runtime folder and only the user may connect,
// so no other account can listen in place of the application or feed it URLs. Only
// "quorvella:" URLs of bounded length are passed on.
class UrlHandOver : public QObject {
    Q_OBJECT
public:
    // The longest URL handed over, in bytes.
    static constexpr qsizetype maxUrlBytes = 16 * 1024;

    explicit UrlHandOver(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~UrlHandOver() override;

    // The socket of this user's running instance.
    static QString defaultSocketPath();
    // The first "quorvella:" URL among the program's arguments.
    static std::optional<QUrl> schemeUrlFromArguments(const QStringList &arguments);
    // Gives `url` to the instance listening on `socketPath`, waiting at most `timeoutMs`.
    // True when that instance took it: the caller then exits. Blocks; meant for start-up,
    // before the event loop runs.
    static bool sendToRunningInstance(const QUrl &url, const QString &socketPath = defaultSocketPath(),
                                      int timeoutMs = 3000);

    // Starts taking URLs from later processes. False when another instance already
    // listens or the socket cannot be made.
    bool listen();

Q_SIGNALS:
    void urlReceived(const QUrl &url);

private:
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server;
};
