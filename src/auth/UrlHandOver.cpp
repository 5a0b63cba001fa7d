#include "UrlHandOver.h"

#include "AuthService.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

bool isSchemeUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String(AuthService::callbackScheme);
}

// Acknowledges a URL the running instance has taken.
constexpr char acknowledgement[] = "ok\n";

} // namespace

UrlHandOver::UrlHandOver(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { readFrom(socket); });
        }
    });
}

UrlHandOver::~UrlHandOver() = default;

QString UrlHandOver::defaultSocketPath()
{
    // Qt makes sure the runtime folder exists and belongs to this user alone.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("quorvella-instance"));
}

std::optional<QUrl> UrlHandOver::schemeUrlFromArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        if (isSchemeUrl(url))
            return url;
    }
    return std::nullopt;
}

bool UrlHandOver::sendToRunningInstance(const QUrl &url, const QString &socketPath, int timeoutMs)
{
    const QByteArray line = url.toEncoded();
    if (!isSchemeUrl(url) || line.size() > maxUrlBytes)
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < qint64(sizeof acknowledgement - 1)) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll() == acknowledgement;
}

bool UrlHandOver::listen()
{
    // Listening replaces whatever is at the path, so ask first whether an instance answers.
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(1000))
        return false;
    // Anything left there belongs to an instance that has gone.
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

void UrlHandOver::readFrom(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxUrlBytes) {
            qWarning().noquote() << "[Quorvella] dropped an oversized URL hand-over";
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine().trimmed();
    const QUrl url = line.size() <= maxUrlBytes ? QUrl::fromEncoded(line, QUrl::StrictMode) : QUrl();
    if (!isSchemeUrl(url)) {
        qWarning().noquote() << "[Quorvella] ignored a hand-over that is not a quorvella: URL";
        socket->disconnectFromServer();
        return;
    }
    socket->write(acknowledgement);
    socket->disconnectFromServer();
    Q_EMIT urlReceived(url);
}
