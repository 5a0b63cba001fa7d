/*
 * Serves HTTP/1.1 on the loopback address for tests. The constructor sets up a plain or TLS
 * listener; each accepted socket gets its own byte buffer, fed on every read into serve, which
 * splits out complete requests, records them, asks the handler and writes the reply. Fields of the
 * handler's Response pick special behaviour: no answer, a delayed answer, a stall mid-body, or an
 * endless body through sendWithoutEnd. Malformed or oversized requests go to refuse, which answers
 * and stops reading. TLS identities come from the openssl tool through writeCertificate and
 * readCertificate.
 */
#include "FakeHttpServer.h"

#include <algorithm>

#include <QProcess>
#include <QSslCertificateExtension>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Unknown codes still get a phrase, so the status line keeps its three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Compares against the ASCII range only, so no byte above 0x7F, negative as char, counts as a
// digit.
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Only the part after the first '?' is parsed; no '?' or no such item gives an empty string, and
// values come back fully percent-decoded.
QString FakeHttpServer::Request::queryItem(const QString &name) const
{
    const int question = target.indexOf('?');
    if (question < 0)
        return {};
    return QUrlQuery(QString::fromUtf8(target.mid(question + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

// Runs openssl synchronously for at most 60 s; success needs a normal exit with code 0. The key is
// written unencrypted, so readCertificate loads it without a passphrase.
bool FakeHttpServer::writeCertificate(const QString &keyPath, const QString &certificatePath, int days)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath,
                   QStringLiteral("-days"), QString::number(days), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   // A server's certificate, not an authority: trusting it vouches for this
                   // server alone, never for a certificate its key signs for another host.
                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:FALSE"),
                   QStringLiteral("-addext"), QStringLiteral("extendedKeyUsage=serverAuth")});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// The first basicConstraints extension decides through its ca entry; a certificate without that
// extension counts as no authority.
bool FakeHttpServer::isAuthority(const QSslCertificate &certificate)
{
    for (const QSslCertificateExtension &extension : certificate.extensions()) {
        if (extension.name() == QLatin1String("basicConstraints"))
            return extension.value().toMap().value(QStringLiteral("ca")).toBool();
    }
    return false;
}

// Both files must open; the key is read as RSA, and a certificate or key that fails to parse gives
// nullopt.
std::optional<FakeHttpServer::TlsIdentity> FakeHttpServer::readCertificate(const QString &keyPath,
                                                                           const QString &certificatePath)
{
    QFile keyFile(keyPath), certFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    TlsIdentity identity{QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Rsa)};
    if (identity.certificate.isNull() || identity.key.isNull())
        return std::nullopt;
    return identity;
}

// A key and a self-signed certificate for 127.0.0.1, made for this server only.
static FakeHttpServer::TlsIdentity makeIdentity()
{
    // The temporary directory is removed on return, after both files have been read into memory;
    // the certificate is valid one day.
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    if (!FakeHttpServer::writeCertificate(key, cert, 1))
        qFatal("FakeHttpServer: openssl could not make a certificate");
    return *FakeHttpServer::readCertificate(key, cert);
}

FakeHttpServer::FakeHttpServer(Handler handler, Transport transport, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_transport(transport)
{
    // Plain transport passes a null identity, so listenOn builds a QTcpServer; port 0 lets the
    // system choose, and failing to listen aborts the test run.
    const TlsIdentity identity = transport == Transport::Tls ? makeIdentity() : TlsIdentity{QSslCertificate(), QSslKey()};
    listenOn(transport == Transport::Tls ? &identity : nullptr, 0);
    if (!isListening())
        qFatal("FakeHttpServer: cannot listen on 127.0.0.1");
}

FakeHttpServer::FakeHttpServer(Handler handler, TlsIdentity identity, quint16 port, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_transport(Transport::Tls)
{
    // No abort here: a port already taken only leaves isListening() false for the test to check.
    listenOn(&identity, port);
}

bool FakeHttpServer::isListening() const
{
    return m_server->isListening();
}

void FakeHttpServer::listenOn(const TlsIdentity *identity, quint16 port)
{
    // Clients are not asked for certificates; the certificate is kept in m_certificate for
    // certificate() and trustInThisProcess().
    if (identity) {
        m_certificate = identity->certificate;
        m_key = identity->key;
        auto *server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(m_certificate);
        configuration.setPrivateKey(m_key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // One signal can stand for several queued connections, so all of them are taken each time.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            handleConnection(socket);
    });
    m_server->listen(QHostAddress::LocalHost, port);
}

FakeHttpServer::~FakeHttpServer() = default;

QUrl FakeHttpServer::baseUrl() const
{
    QUrl url;
    url.setScheme(m_transport == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // The port is the one the system assigned, valid once listening succeeded.
    url.setPort(port());
    return url;
}

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

void FakeHttpServer::stop()
{
    m_server->close();
    // handleConnection makes this server every socket's parent, so this finds each open
    // connection; closing the listener first keeps new ones out.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

void FakeHttpServer::trustInThisProcess() const
{
    // Changes the process-wide default, so only configurations taken after this call trust the
    // certificate.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void FakeHttpServer::handleConnection(QTcpSocket *socket)
{
    socket->setParent(this);
    // Shared with the lambda so the buffer lives as long as the connection and a partial request
    // survives between reads.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        serve(socket, *buffer);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void FakeHttpServer::serve(QTcpSocket *socket, QByteArray &buffer)
{
    // Answer every complete request in the buffer; keep a partial one for the next read.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        // Without the end marker the whole buffer must stay within the limit, with it the header
        // part: either way a longer header is refused with 400.
        if (headerEnd < 0 ? buffer.size() > maxHeaderBytes : headerEnd > maxHeaderBytes)
            return refuse(socket, buffer, 400);
        if (headerEnd < 0)
            return;
        // Lines split on '\n' keep their trailing '\r', which trimmed() removes.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.path = QUrl::fromPercentEncoding(request.target.left(request.target.indexOf('?') < 0
                                                                       ? request.target.size()
                                                                       : request.target.indexOf('?')));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Digits only: no sign, no blanks, no second value.
        const QByteArray lengthText = request.header("content-length");
        // An absent header gives an empty text, which passes this check and means length 0.
        const bool digitsOnly = std::all_of(lengthText.begin(), lengthText.end(), isAsciiDigit);
        bool lengthOk = true; // a number too long for the type is no length either
        // Example: "-5" fails digitsOnly, and twenty nines pass it but overflow, leaving lengthOk
        // false.
        const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
        if (!digitsOnly || !lengthOk)
            return refuse(socket, buffer, 400);
        if (length > maxBodyBytes)
            return refuse(socket, buffer, 413);
        // Example: with headerEnd 100 and length 10 the request needs 114 bytes; with fewer, the
        // buffer is kept for the next read.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        // Dropping the consumed bytes lets the loop find a pipelined request behind this one.
        buffer.remove(0, headerEnd + 4 + length);

        requests.append(request);
        // Example: with keptRequests 2 and three stored, the oldest is dropped.
        if (keptRequests >= 0 && requests.size() > keptRequests)
            requests.remove(0, requests.size() - keptRequests);
        const Response response = m_handler(request);
        // Status 0 from Response::none sends nothing and leaves the connection open; buffered
        // requests behind it are still served.
        if (response.status == 0)
            continue;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        if (!response.contentType.isEmpty())
            reply += "Content-Type: " + response.contentType + "\r\n";
        for (const auto &[name, value] : response.headers)
            reply += name + ": " + value + "\r\n";
        if (response.endlessByte) {
            // A length no body reaches, or none: the client has to stop reading it.
            reply += response.announcesLength ? QByteArray("Content-Length: 1099511627776\r\n\r\n")
                                              : QByteArray("Connection: close\r\n\r\n");
            socket->write(reply + response.body);
            buffer.clear();
            return sendWithoutEnd(socket, *response.endlessByte, response.trickleEvery);
        }
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        // The headers announce the full body, but only stallAfter bytes follow; returning leaves
        // any later buffered request unanswered until the next read.
        if (response.stallAfter >= 0) {
            socket->write(reply + response.body.left(response.stallAfter));
            return;
        }
        if (response.answerAfter.count() > 0) {
            // The timer is tied to the socket and dies with it; a later request in the same buffer
            // is answered at once, so it can overtake this one.
            QTimer::singleShot(response.answerAfter, socket, [socket, answer = reply + response.body] { socket->write(answer); });
            continue;
        }
        socket->write(reply + response.body);
    }
}

void FakeHttpServer::sendWithoutEnd(QTcpSocket *socket, char byte, std::chrono::milliseconds trickleEvery)
{
    // The trickle timer is a child of the socket, so it stops when the socket goes.
    if (trickleEvery.count() > 0) {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, byte] { socket->write(&byte, 1); });
        timer->start(trickleEvery);
        return;
    }
    // Kept a little ahead of the client, so the body costs no memory here however long it runs.
    const QByteArray chunk(64 * 1024, byte);
    // Tops up while under 256 KiB is pending; rerun on each bytesWritten. Example: at 200 KiB
    // pending one chunk brings it to 264 KiB, then it stops.
    const auto topUp = [socket, chunk] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
            socket->write(chunk);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

void FakeHttpServer::refuse(QTcpSocket *socket, QByteArray &buffer, int status)
{
    // Nothing more is read from this connection: it closes once the answer is out.
    buffer.clear();
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Stops reacting to further data and limits what Qt buffers from the socket;
    // disconnectFromHost closes once the answer is written.
    socket->setReadBufferSize(1);
    // Example: 413 gives the body {"message":"Content Too Large"}.
    const QByteArray body = "{\"message\":\"" + reasonPhrase(status) + "\"}";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                  + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}
