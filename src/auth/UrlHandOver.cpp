#include "UrlHandOver.h"

#include "AuthService.h"
#include "Logging.h"
#include "PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool isSchemeUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String(AuthService::callbackScheme);
}

// Acknowledges a URL the running instance has taken.
constexpr char acknowledgement[] = "ok\n";

QString lockPathFor(const QString &socketPath)
{
    return socketPath + QStringLiteral(".lock");
}

// Whether an instance holds the lock beside `socketPath`.
bool lockIsHeld(const QString &socketPath)
{
    const int fd = ::open(QFile::encodeName(lockPathFor(socketPath)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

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

UrlHandOver::~UrlHandOver()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

QString UrlHandOver::privateFolder()
{
    // A socket path must also fit the address of a local socket.
    for (const QString &parent : PrivateFiles::runtimeParents()) {
        const QString folder = PrivateFiles::privateFolderIn(parent);
        if (!folder.isEmpty() && QFile::encodeName(folder).size() + 16 < qsizetype(sizeof(sockaddr_un::sun_path)))
            return folder;
    }
    return {};
}

QString UrlHandOver::defaultSocketPath()
{
    const QString folder = privateFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("instance"));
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
    if (socketPath.isEmpty())
        return false;
    // The instance may hold the lock and not listen yet: wait for it while the lock is held.
    QElapsedTimer waited;
    waited.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(timeoutMs))
            break;
        if (!lockIsHeld(socketPath) || waited.hasExpired(timeoutMs))
            return false;
        QThread::msleep(50);
    }
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < qint64(sizeof acknowledgement - 1)) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll() == acknowledgement;
}

bool UrlHandOver::claim()
{
    if (m_lock >= 0)
        return true;
    if (m_socketPath.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(lockPathFor(m_socketPath)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(lcQuorvella).noquote() << "cannot open the instance lock:" << qt_error_string(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lock = fd;
    return true;
}

bool UrlHandOver::listen()
{
    if (!claim())
        return false;
    // Holding the lock, anything left at the path belongs to an instance that has gone.
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

void UrlHandOver::readFrom(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxUrlBytes) {
            qCWarning(lcQuorvella).noquote() << "dropped an oversized URL hand-over";
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine().trimmed();
    const QUrl url = line.size() <= maxUrlBytes ? QUrl::fromEncoded(line, QUrl::StrictMode) : QUrl();
    if (!isSchemeUrl(url)) {
        qCWarning(lcQuorvella).noquote() << "ignored a hand-over that is not a quorvella: URL";
        socket->disconnectFromServer();
        return;
    }
    socket->write(acknowledgement);
    socket->disconnectFromServer();
    Q_EMIT urlReceived(url);
}
