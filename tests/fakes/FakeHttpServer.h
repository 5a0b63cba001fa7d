#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests that talk to
// an outside service. Each request goes to the handler, which answers it; every request
// is also kept in `requests` for the test to inspect. With TLS on, the server uses a
// certificate made for 127.0.0.1 at construction; call trustInThisProcess() so that this
// test's HTTP clients accept it (nothing outside the test process ever does).
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;  // path and query exactly as sent
        QString path;       // decoded path
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        QString queryItem(const QString &name) const;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        qsizetype stallAfter = -1; // >= 0: the server falls silent after this many bytes of the body
        // After `body`, the server goes on sending this byte without end (under a Content-Length of
        // 1 TiB; the client must stop it), as fast as the client reads or, with `trickleEvery`, one
        // byte at a time.
        std::optional<char> endlessByte = std::nullopt;
        std::chrono::milliseconds trickleEvery{0};
        // False: an endless body comes without any length, as one that ends only when the
        // connection closes.
        bool announcesLength = true;
        // > 0: the answer goes out this long after the request, as from a slow service.
        std::chrono::milliseconds answerAfter{0};

        static Response json(int status, const QByteArray &body) { return {status, body, "application/json", {}}; }
        // `start`, then `byte` without end, fast.
        static Response endless(const QByteArray &start, char byte)
        {
            Response response = json(200, start);
            response.endlessByte = byte;
            return response;
        }
        // Keeps the connection open and never answers, as a server that hangs.
        static Response none() { return {0, {}, {}, {}}; }
    };
    using Handler = std::function<Response(const Request &)>;

    enum class Transport { Plain, Tls };
    // A certificate with its key, as the server presents it over TLS.
    struct TlsIdentity {
        QSslCertificate certificate;
        QSslKey key;
    };

    explicit FakeHttpServer(Handler handler, Transport transport = Transport::Plain, QObject *parent = nullptr);
    // Over TLS with a given identity on a given port (0: chosen by the system). A port that
    // cannot be taken leaves isListening() false.
    FakeHttpServer(Handler handler, TlsIdentity identity, quint16 port, QObject *parent = nullptr);

    // Writes a new key and a self-signed server certificate (no authority) for 127.0.0.1 and
    // localhost, valid for `days`, with the openssl tool. False when openssl failed.
    static bool writeCertificate(const QString &keyPath, const QString &certificatePath, int days);
    // True when the certificate may sign others (an authority): trusting it would vouch for
    // any host.
    static bool isAuthority(const QSslCertificate &certificate);
    // Reads what writeCertificate wrote; empty when the files are missing or unreadable.
    static std::optional<TlsIdentity> readCertificate(const QString &keyPath, const QString &certificatePath);

    bool isListening() const;
    ~FakeHttpServer() override;

    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", no trailing slash.
    QUrl baseUrl() const;
    quint16 port() const;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Stops listening and drops open connections, as a server that went away.
    void stop();

    QSslCertificate certificate() const { return m_certificate; }
    // Adds the server's certificate to this process's trusted authorities.
    void trustInThisProcess() const;

    QList<Request> requests;
    // How many of the latest requests `requests` keeps; -1: all (a test's short run).
    qsizetype keptRequests = -1;
    // Bounds of one request, as a real server has: longer headers, or a Content-Length that
    // is not a plain number, are answered 400; a longer body 413; either closes the connection.
    qsizetype maxHeaderBytes = 16 * 1024;
    qsizetype maxBodyBytes = 8 * 1024 * 1024;

private:
    void listenOn(const TlsIdentity *identity, quint16 port);
    void handleConnection(QTcpSocket *socket);
    void serve(QTcpSocket *socket, QByteArray &buffer);
    void refuse(QTcpSocket *socket, QByteArray &buffer, int status);
    static void sendWithoutEnd(QTcpSocket *socket, char byte, std::chrono::milliseconds trickleEvery);

    Handler m_handler;
    Transport m_transport;
    QTcpServer *m_server = nullptr;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
