/*
 * Checks FakeHttpServer through QNetworkAccessManager. An echoing handler is called twice over
 * plain HTTP and over TLS, and the first recorded request is checked for its raw target, decoded
 * path and query, and headers. A client restricted to the system's CA certificates fails the TLS
 * handshake, and the server records nothing.
 */
#include "FakeHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

// The harness itself: both transports answer, record the request, and keep a
// connection alive across requests; an untrusted client refuses the TLS certificate.
class TestFakeHttpServer : public QObject {
    Q_OBJECT

    static QNetworkReply *waitFor(QNetworkReply *reply)
    {
        // The spy is made before checking isFinished so a finish in between is not missed; an
        // unfinished reply is returned after 20 s all the same.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(20000);
        return reply;
    }

private slots:
    void answersOverBothTransports_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("tls") << true;
    }

    void answersOverBothTransports()
    {
        QFETCH(bool, tls);
        FakeHttpServer server([](const FakeHttpServer::Request &request) {
            // A body "hi" comes back as {"echo":"hi"}.
            return FakeHttpServer::Response::json(201, "{\"echo\":\"" + request.body + "\"}");
        }, tls ? FakeHttpServer::Transport::Tls : FakeHttpServer::Transport::Plain);
        if (tls)
            server.trustInThisProcess();

        QNetworkAccessManager network;
        // Two requests on one manager, and both must be recorded.
        for (int i = 0; i < 2; ++i) {
            QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("/a%20b?q=x%2By"))));
            request.setRawHeader("Authorization", "Bearer t");
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            std::unique_ptr<QNetworkReply> reply(waitFor(network.post(request, QByteArray("hi"))));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
            QCOMPARE(reply->readAll(), QByteArray("{\"echo\":\"hi\"}"));
        }
        QCOMPARE(server.requests.size(), 2);
        const FakeHttpServer::Request &seen = server.requests.first();
        QCOMPARE(seen.method, QByteArray("POST"));
        // The target stays raw while the path is percent-decoded; "%2B" in the query decodes to
        // "+", not a space.
        QCOMPARE(seen.target, QByteArray("/a%20b?q=x%2By"));
        QCOMPARE(seen.path, QStringLiteral("/a b"));
        QCOMPARE(seen.queryItem(QStringLiteral("q")), QStringLiteral("x+y"));
        // The header is found by its lowercase name although it was sent as "Authorization".
        QCOMPARE(seen.header("authorization"), QByteArray("Bearer t"));
    }

    void untrustedClientRefusesCertificate()
    {
        FakeHttpServer server([](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(200, "{}"); },
                              FakeHttpServer::Transport::Tls);
        QNetworkAccessManager network;
        QNetworkRequest request(server.baseUrl());
        QSslConfiguration strict = QSslConfiguration::defaultConfiguration();
        // Only the system's CA certificates are accepted, and this server never called
        // trustInThisProcess.
        strict.setCaCertificates(QSslConfiguration::systemCaCertificates());
        request.setSslConfiguration(strict);
        std::unique_ptr<QNetworkReply> reply(waitFor(network.get(request)));
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        // The handshake fails before any request is read, so none is recorded.
        QVERIFY(server.requests.isEmpty());
    }
};

QTEST_MAIN(TestFakeHttpServer)
#include "tst_fake_http_server.moc"
