/*
 * Starts the development account service as a separate process and checks it from outside, over
 * HTTPS on a free local port, the way any local client could reach it. The start and stop helpers
 * run around every test, so each test gets a fresh process that uses the same data directory and
 * reads its own output anew. Requests go through send, which trusts only the certificate the
 * service wrote and parses the status line, headers and body by hand. The tests read one-time
 * codes from the service's printed output and passwords from files it leaves in the data
 * directory.
 */
#include "FakeHttpServer.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

// The development account service that scripts/run starts, as a program, over raw HTTPS
// requests: what a browser or any local program could send it.
class TestDevAccountService : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    // Runs the service binary; its standard output is the only place the codes can be read from.
    QProcess m_service;
    quint16 m_port = 0;
    // Holds all standard output read since the last stop, so a code printed before a later read
    // can still be found.
    QString m_output;

    // The parsed answer; an empty Reply (status 0) means the TLS handshake failed or no status
    // line arrived.
    struct Reply {
        int status = 0;
        QByteArray head;
        QByteArray body;
        bool closed = false;
    };

    // Port 0 lets the system choose a free port; the probe stops listening when it goes out of
    // scope, which leaves the port for the service to bind.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Reads a password the service stored in the data directory; returns an empty string if the
    // file is missing.
    QString password(const QString &fileName) const
    {
        QFile file(m_data.filePath(fileName));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

    // The last code the service printed for `email`.
    QString printedCode(const QString &email)
    {
        // Waits up to two seconds for new output, then scans everything gathered so far and keeps
        // the last match, so the newest code wins after a resend.
        m_service.waitForReadyRead(2000);
        m_output += QString::fromUtf8(m_service.readAllStandardOutput());
        const QRegularExpression line(QStringLiteral("code for %1: (\\d+)").arg(QRegularExpression::escape(email)));
        QString code;
        for (auto it = line.globalMatch(m_output); it.hasNext();)
            code = it.next().captured(1);
        return code;
    }

    // Sends `raw` as it stands (in pieces of `chunk` bytes) and reads the whole answer; with
    // `awaitClose`, also whether the service then closes the connection.
    Reply send(const QByteArray &raw, qsizetype chunk = 0, bool awaitClose = false)
    {
        QSslSocket socket;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Only the service's own certificate is trusted as a root, so the handshake succeeds only
        // if the service presents that exact certificate for 127.0.0.1.
        configuration.setCaCertificates(QSslCertificate::fromPath(m_data.filePath(QStringLiteral("certificate.pem"))));
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForEncrypted(10000))
            return {};
        // A chunk of 0 sends the whole request in one write; with 8192 on 70000 bytes it makes
        // nine writes, eight full and one of 4464 bytes.
        for (qsizetype at = 0; at < raw.size(); at += chunk ? chunk : raw.size()) {
            socket.write(raw.mid(at, chunk ? chunk : raw.size()));
            socket.waitForBytesWritten(5000);
            // Stops writing once the service has hung up, as it may do partway through an
            // oversized request.
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
        }
        QByteArray received;
        Reply reply;
        // A reply counts as complete only once the blank line has arrived, a Content-Length header
        // exists and that many body bytes follow it; otherwise reading goes on until a read wait
        // times out or the connection ends.
        const auto complete = [&received] {
            const qsizetype end = received.indexOf("\r\n\r\n");
            static const QRegularExpression lengthHeader(QStringLiteral("(?i)content-length: *(\\d+)"));
            const auto length = lengthHeader.match(QString::fromLatin1(received.left(end)));
            return end >= 0 && length.hasMatch() && received.size() >= end + 4 + length.captured(1).toLongLong();
        };
        while (!complete() && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(10000)))
            received += socket.readAll();
        // Checked only when asked, because waiting for a disconnect costs up to ten seconds when
        // the service keeps the connection open.
        reply.closed = awaitClose && (socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(10000));
        const qsizetype end = received.indexOf("\r\n\r\n");
        reply.head = received.left(end);
        reply.body = end < 0 ? QByteArray() : received.mid(end + 4);
        // Bytes 9 to 11 of "HTTP/1.1 200 OK" are "200"; an empty reception yields 0.
        reply.status = received.mid(9, 3).toInt();
        return reply;
    }

    Reply post(const QByteArray &path, const QByteArray &json)
    {
        // The Origin names the service itself, so the JSON posts look like same-site browser
        // requests.
        const QByteArray origin = "https://127.0.0.1:" + QByteArray::number(m_port);
        return send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + origin
                    + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size())
                    + "\r\nConnection: close\r\n\r\n" + json);
    }

    Reply get(const QByteArray &target)
    {
        return send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }

    // Waits up to 200 × 100 ms, about 20 s, for the startup message, and gives up early if the
    // process exits.
    bool start()
    {
        m_port = freePort();
        m_service.setProgram(QStringLiteral(DEV_ACCOUNT_SERVICE));
        // The service gets the shared data directory and the chosen port as its two arguments.
        m_service.setArguments({m_data.path(), QString::number(m_port)});
        m_service.start();
        for (int i = 0; i < 200; ++i) {
            m_service.waitForReadyRead(100);
            m_output += QString::fromUtf8(m_service.readAllStandardOutput());
            if (m_output.contains(QLatin1String("not verified yet")))
                return true;
            if (m_service.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    // Clearing the output means codes from one test cannot be matched by printedCode in the next.
    void stop()
    {
        m_service.kill();
        m_service.waitForFinished(5000);
        m_output.clear();
    }

private slots:
    // Runs before each test function, so every test sees a newly started process and a new port.
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void codesMustBeSentAndGuessedRarely()
    {
        const QString unverified = QStringLiteral("unverified@quorvella.test");
        const QByteArray verifyPath = "/api/auth/email-otp/verify-email";
        // No code was ever sent: an empty or missing one must not match the missing code.
        QCOMPARE(post(verifyPath, R"({"email":"demo@quorvella.test","otp":""})").status, 400);
        QCOMPARE(post(verifyPath, R"({"email":"demo@quorvella.test"})").status, 400);

        // The unverified account's sign-in sends a code.
        const QByteArray signIn = QStringLiteral(R"({"email":"%1","password":"%2"})")
                                      .arg(unverified, password(QStringLiteral("unverified-password"))).toUtf8();
        // The sign-in of an unverified account is refused with 403, and the service prints a new
        // code.
        QCOMPARE(post("/api/auth/sign-in/email", signIn).status, 403);
        const QString code = printedCode(unverified);
        QCOMPARE(code.size(), 6);
        const QByteArray right = QStringLiteral(R"({"email":"%1","otp":"%2"})").arg(unverified, code).toUtf8();
        // The empty guess counts as an attempt: one empty plus four "000000" guesses makes the
        // five that void the code.
        QCOMPARE(post(verifyPath, R"({"email":"unverified@quorvella.test","otp":""})").status, 400);
        for (int i = 1; i < 5; ++i)
            QCOMPARE(post(verifyPath, R"({"email":"unverified@quorvella.test","otp":"000000"})").status, 400);
        // Five wrong guesses void the code: the right one no longer counts.
        const Reply voided = post(verifyPath, right);
        QCOMPARE(voided.status, 403);
        QVERIFY(voided.body.contains("TOO_MANY_ATTEMPTS"));

        // Asking for a new code lifts the block, and the new code differs from the voided one.
        QCOMPARE(post("/api/auth/email-otp/send-verification-otp",
                      R"({"email":"unverified@quorvella.test","type":"email-verification"})").status, 200);
        const QString fresh = printedCode(unverified);
        QVERIFY(fresh != code);
        const Reply verified = post(verifyPath, QStringLiteral(R"({"email":"%1","otp":"%2"})").arg(unverified, fresh).toUtf8());
        QCOMPARE(verified.status, 200);
        // A successful verification sets the session cookie in the response headers.
        QVERIFY(verified.head.contains("quorvella.session_token="));
    }

    // A new code cannot be asked for every five guesses: after a few codes the address gets
    // no more for a while, so that the six digits cannot be guessed in any useful time.
    void codeRequestsAreLimited()
    {
        // The same address is used for every request, so all of them draw on one allowance.
        const QByteArray request = R"({"email":"unverified@quorvella.test","type":"email-verification"})";
        const auto codesSent = [this] {
            m_output += QString::fromUtf8(m_service.readAllStandardOutput());
            return m_output.count(QLatin1String("code for unverified@quorvella.test"));
        };
        for (int i = 0; i < 5; ++i)
            QCOMPARE(post("/api/auth/email-otp/send-verification-otp", request).status, 200);
        // The printed output can lag the HTTP replies, so the count is polled until it reaches
        // five.
        QTRY_COMPARE(codesSent(), 5);
        QCOMPARE(post("/api/auth/email-otp/send-verification-otp", request).status, 429);
        const QByteArray signIn = QStringLiteral(R"({"email":"unverified@quorvella.test","password":"%1"})")
                                      .arg(password(QStringLiteral("unverified-password"))).toUtf8();
        QCOMPARE(post("/api/auth/sign-in/email", signIn).status, 429); // the sign-in's own code too
        // Gives any late print half a second to show up before the count is checked again.
        m_service.waitForReadyRead(500);
        QCOMPARE(codesSent(), 5); // nothing more sent
        // Another address has its own allowance.
        QCOMPARE(post("/api/auth/email-otp/send-verification-otp", R"({"email":"demo@quorvella.test","type":"email-verification"})").status, 200);
    }

    void requestsAreBounded_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        // The head has no blank line; each row adds its own Content-Length or filler and the
        // ending.
        const QByteArray head = "POST /api/auth/sign-in/email HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        QTest::newRow("negative length") << head + "Content-Length: -100000\r\n\r\n{}" << 400;
        QTest::newRow("length not a number") << head + "Content-Length: 12abc\r\n\r\n{}" << 400;
        QTest::newRow("signed length") << head + "Content-Length: +2\r\n\r\n{}" << 400;
        QTest::newRow("body too large") << head + "Content-Length: 100000000\r\n\r\n{}" << 413;
        // 64 KiB of one header line with no end: the service has to reject it instead of buffering
        // without limit.
        QTest::newRow("endless headers") << head + "X-Filler: " + QByteArray(64 * 1024, 'a') << 400;
    }

    void requestsAreBounded()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        // Sends in 8 KiB pieces and requires the service to answer with the expected status and
        // close the connection.
        const Reply reply = send(raw, 8 * 1024, true);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.closed);
        // The service is still there and answers the next request.
        QCOMPARE(get("/api/auth/get-session").status, 401);
    }

    void browserSignInPageEchoesItsState()
    {
        // Letters, digits, hyphens and underscores make up a state value the page is expected to
        // accept.
        const QByteArray state = "s0me-Random_state-0123456789";
        const Reply page = get("/api/native/start?state=" + state);
        QCOMPARE(page.status, 200);
        QVERIFY(page.head.contains("text/html"));
        QVERIFY(page.body.contains("demo@quorvella.test"));
        // The page links to the finish step with the same state, so the browser flow can be
        // continued.
        QVERIFY(page.body.contains("/api/native/finish?state=" + state));

        const Reply finish = get("/api/native/finish?state=" + state);
        // The finish step redirects to the app's custom scheme, carrying the state, the cookie
        // name and a session token.
        QCOMPARE(finish.status, 302);
        const QRegularExpression location(QStringLiteral("Location: (quorvella://\\S+)"));
        const QUrl callback(location.match(QString::fromUtf8(finish.head)).captured(1));
        const QUrlQuery query(callback);
        QCOMPARE(query.queryItemValue(QStringLiteral("state")), QString::fromLatin1(state));
        QCOMPARE(query.queryItemValue(QStringLiteral("name")), QStringLiteral("quorvella.session_token"));
        QVERIFY(!query.queryItemValue(QStringLiteral("token")).isEmpty());

        // A state the page could be tricked into writing out is refused.
        QCOMPARE(get("/api/native/start?state=%3Cscript%3Ealert(1)%3C/script%3E").status, 400);
        // A missing state is refused as well.
        QCOMPARE(get("/api/native/start").status, 400);
    }

    // The development build trusts this certificate: it must vouch for the service alone,
    // not for whatever its key signs (a tracker's or a cloud model's host).
    void certificateVouchesForTheServiceAlone()
    {
        const QString certificatePath = m_data.filePath(QStringLiteral("certificate.pem"));
        const QList<QSslCertificate> certificate = QSslCertificate::fromPath(certificatePath);
        QCOMPARE(certificate.size(), 1);
        // The certificate the service wrote must not be marked as a certificate authority.
        QVERIFY(!FakeHttpServer::isAuthority(certificate.first()));

        // A certificate for 127.0.0.1 signed with the service's key is not trusted.
        const QString otherKey = m_data.filePath(QStringLiteral("other-key.pem"));
        const QString request = m_data.filePath(QStringLiteral("other.csr"));
        const QString other = m_data.filePath(QStringLiteral("other.pem"));
        QProcess::execute(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), otherKey,
                                                    QStringLiteral("-out"), request, QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                                 {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                                  QStringLiteral("-CA"), certificatePath, QStringLiteral("-CAkey"), m_data.filePath(QStringLiteral("key.pem")),
                                  QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), other, QStringLiteral("-days"), QStringLiteral("1")}), 0);
        const auto identity = FakeHttpServer::readCertificate(otherKey, other);
        QVERIFY(identity);
        // A server presenting the signed certificate on a free port; a client that trusts only the
        // service's certificate must fail the handshake with it.
        FakeHttpServer impostor([](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(200, "{}"); }, *identity, 0);
        QSslSocket socket;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(certificate);
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), impostor.port());
        QVERIFY(!socket.waitForEncrypted(10000));

        // An authority left by an earlier version is replaced by a server certificate.
        stop();
        QFile::remove(certificatePath);
        // Writes a self-signed certificate with CA:TRUE and a matching key where the service keeps
        // its own.
        QVERIFY(QProcess::execute(QStringLiteral("openssl"),
                                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), m_data.filePath(QStringLiteral("key.pem")),
                                   QStringLiteral("-out"), certificatePath, QStringLiteral("-days"), QStringLiteral("1"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE")}) == 0);
        QVERIFY(FakeHttpServer::isAuthority(QSslCertificate::fromPath(certificatePath).first()));
        // On restart the service replaces the authority certificate with one that is not an
        // authority, and it still answers requests.
        QVERIFY(start());
        QVERIFY(!FakeHttpServer::isAuthority(QSslCertificate::fromPath(certificatePath).first()));
        QCOMPARE(get("/api/auth/get-session").status, 401);
    }
};

// Runs the tests with a console application object, since no widgets are needed.
QTEST_GUILESS_MAIN(TestDevAccountService)
#include "tst_dev_account_service.moc"
