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
#include <QTimer>

#include <algorithm>
#include <limits>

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

// The names of the activation lines after the URL: those of the environment they come from.
constexpr char waylandTokenName[] = "XDG_ACTIVATION_TOKEN";
constexpr char startupIdName[] = "DESKTOP_STARTUP_ID";
// The longest activation line taken.
constexpr qsizetype maxActivationLineBytes = DesktopActivation::maxBytes + 64;
// How long the instance waits, after the URL, for the activation lines or the end of the
// connection: a start of an earlier version goes as soon as it has the answer, a current one
// has sent its lines with the URL. Only a start that hangs meets it.
constexpr int activationWaitMs = 2000;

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

DesktopActivation DesktopActivation::fromEnvironment()
{
    DesktopActivation activation;
    for (auto [name, field] : {std::pair{waylandTokenName, &DesktopActivation::waylandToken},
                               std::pair{startupIdName, &DesktopActivation::startupId}}) {
        const QByteArray value = qgetenv(name);
        activation.*field = checked(value);
        if (!value.isEmpty() && (activation.*field).isEmpty())
            qCWarning(lcQuorvella).noquote() << "ignored the desktop's" << name << "(not short printable text)";
    }
    return activation;
}

QByteArray DesktopActivation::checked(const QByteArray &value)
{
    const bool printable = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7f; });
    return printable && value.size() <= maxBytes ? value : QByteArray();
}

std::optional<quint32> DesktopActivation::startupTime() const
{
    const qsizetype mark = startupId.lastIndexOf("_TIME");
    if (mark < 0)
        return std::nullopt;
    const qsizetype start = mark + 5;
    qsizetype end = start;
    while (end < startupId.size() && end - start < 11 && startupId[end] >= '0' && startupId[end] <= '9')
        ++end;
    bool ok = false;
    const qulonglong time = startupId.mid(start, end - start).toULongLong(&ok);
    // 0 is no time at all to the window manager (CurrentTime).
    if (!ok || time == 0 || time > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(time);
}

// One later start's hand-over: its URL once taken, then the activation lines that follow it.
class UrlHandOver::Incoming : public QObject {
public:
    explicit Incoming(QLocalSocket *socket) : QObject(socket) { wait.setSingleShot(true); }

    std::optional<QUrl> url;
    DesktopActivation activation;
    QTimer wait;
    bool delivered = false;
};

UrlHandOver::UrlHandOver(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            auto *incoming = new Incoming(socket);
            connect(socket, &QLocalSocket::readyRead, incoming, [this, socket, incoming] { readFrom(socket, incoming); });
            connect(&incoming->wait, &QTimer::timeout, incoming, [this, socket, incoming] {
                deliver(incoming);
                socket->disconnectFromServer();
            });
            // A start of an earlier version ends its hand-over by going.
            connect(socket, &QLocalSocket::disconnected, incoming, [this, incoming] { deliver(incoming); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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

bool UrlHandOver::sendToRunningInstance(const QUrl &url, const DesktopActivation &activation,
                                        const QString &socketPath, int timeoutMs)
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
    QByteArray message = line + '\n';
    for (auto [name, value] : {std::pair{waylandTokenName, DesktopActivation::checked(activation.waylandToken)},
                               std::pair{startupIdName, DesktopActivation::checked(activation.startupId)}}) {
        if (!value.isEmpty())
            message += name + ('=' + value) + '\n';
    }
    socket.write(message + '\n');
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

void UrlHandOver::readFrom(QLocalSocket *socket, Incoming *incoming)
{
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine();
        line.chop(1);
        if (!incoming->url) {
            line = line.trimmed();
            const QUrl url = line.size() <= maxUrlBytes ? QUrl::fromEncoded(line, QUrl::StrictMode) : QUrl();
            if (!isSchemeUrl(url)) {
                qCWarning(lcQuorvella).noquote() << "ignored a hand-over that is not a quorvella: URL";
                socket->disconnectFromServer();
                return;
            }
            incoming->url = url;
            socket->write(acknowledgement);
            incoming->wait.start(activationWaitMs);
            continue;
        }
        if (line.isEmpty()) { // the end of the activation lines
            deliver(incoming);
            socket->disconnectFromServer();
            return;
        }
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = line.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : DesktopActivation::checked(line.mid(equals + 1));
        // Names of later versions are passed over.
        if (name == waylandTokenName)
            incoming->activation.waylandToken = value;
        else if (name == startupIdName)
            incoming->activation.startupId = value;
    }
    const qsizetype bound = incoming->url ? maxActivationLineBytes : maxUrlBytes;
    if (socket->bytesAvailable() > bound) {
        qCWarning(lcQuorvella).noquote() << "dropped an oversized hand-over line";
        socket->flush(); // the answer to a URL taken
        socket->abort(); // delivers a URL taken, without activation
    }
}

void UrlHandOver::deliver(Incoming *incoming)
{
    if (!incoming->url || incoming->delivered)
        return;
    incoming->delivered = true;
    incoming->wait.stop();
    Q_EMIT urlReceived(*incoming->url, incoming->activation);
}
