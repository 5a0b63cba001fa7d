#include "AuthTestSupport.h"
#include "FakeAccountService.h"
#include "UrlHandOver.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class TestUrlHandOver : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString socketPath() const { return m_dir.filePath(QStringLiteral("instance")); }

    // Starts the second process with these arguments and waits for its exit code, serving
    // the socket meanwhile.
    int runSecondProcess(const QStringList &arguments)
    {
        QProcess process;
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QStringLiteral(HAND_OVER_CLIENT), QStringList{socketPath()} + arguments);
        if (!finished.wait(20000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cleanup() { QFile::remove(socketPath()); }

    void findsTheSchemeUrlAmongArguments()
    {
        const QStringList arguments{QStringLiteral("quorvella"), QStringLiteral("--verbose"),
                                    QStringLiteral("https://example.com/?a=quorvella:"),
                                    QStringLiteral("QUORVELLA://auth?token=t"), QStringLiteral("quorvella://other")};
        QCOMPARE(UrlHandOver::schemeUrlFromArguments(arguments), std::optional(QUrl(QStringLiteral("quorvella://auth?token=t"))));
        QCOMPARE(UrlHandOver::schemeUrlFromArguments({QStringLiteral("quorvella:x")}), std::nullopt);
    }

    void secondProcessHandsOverItsUrl()
    {
        UrlHandOver handOver(socketPath());
        QVERIFY(handOver.listen());
        QSignalSpy received(&handOver, &UrlHandOver::urlReceived);
        const QString url = QStringLiteral("quorvella://auth/callback?name=n&token=a%2Bb");

        QCOMPARE(runSecondProcess({url}), 0);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toUrl(), QUrl(url));

        UrlHandOver another(socketPath());
        QVERIFY(!another.listen());
    }

    void nothingIsHandedOverWithoutARunningInstance()
    {
        QCOMPARE(runSecondProcess({QStringLiteral("quorvella://auth/callback?token=t")}), 1);
    }

    void staleSocketIsReplaced()
    {
        {
            QFile stale(socketPath());
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        UrlHandOver handOver(socketPath());
        QVERIFY(handOver.listen());
        QSignalSpy received(&handOver, &UrlHandOver::urlReceived);
        QCOMPARE(runSecondProcess({QStringLiteral("quorvella://auth")}), 0);
        QTRY_COMPARE(received.count(), 1);
    }

    void onlySchemeUrlsOfBoundedLengthArePassedOn_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("other scheme") << QByteArray("https://example.com/?token=t\n");
        QTest::newRow("not a url") << QByteArray("quorvella://%zz\n");
        QTest::newRow("too long") << "quorvella://auth?token=" + QByteArray(UrlHandOver::maxUrlBytes, 'a') + '\n';
        QTest::newRow("too long without end") << "quorvella://auth?token=" + QByteArray(UrlHandOver::maxUrlBytes + 10, 'a');
    }

    void onlySchemeUrlsOfBoundedLengthArePassedOn()
    {
        QFETCH(QByteArray, sent);
        UrlHandOver handOver(socketPath());
        QVERIFY(handOver.listen());
        QSignalSpy received(&handOver, &UrlHandOver::urlReceived);

        QLocalSocket socket;
        QSignalSpy disconnected(&socket, &QLocalSocket::disconnected);
        socket.connectToServer(socketPath());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(sent);
        QVERIFY(disconnected.wait(5000));
        QVERIFY(!socket.readAll().startsWith("ok"));
        QCOMPARE(received.count(), 0);
    }

    void handedOverCallbackFinishesThePendingBrowserSignIn()
    {
        FakeAccountService service;
        const QString ada = QStringLiteral("ada@example.com");
        service.accounts.insert(ada, {QStringLiteral("u1"), QString(), QStringLiteral("Ada"), true});
        const QString url = QStringLiteral("quorvella://auth/callback?name=%1&token=%2")
                                .arg(QString::fromLatin1(FakeAccountService::cookieName), QString::fromLatin1(service.createSession(ada)));
        Storage storage;
        Run run(storage, service.base());
        run.auth.setBrowserOpener([](const QUrl &) { return true; });
        UrlHandOver handOver(socketPath());
        QVERIFY(handOver.listen());
        QSignalSpy taken(&run.auth, &AuthService::userChanged);
        connect(&handOver, &UrlHandOver::urlReceived, &run.auth, &AuthService::handleCallback);

        // Before any browser sign-in the callback is handed over but ignored.
        QCOMPARE(runSecondProcess({url}), 0);
        QTest::qWait(50);
        QCOMPARE(run.auth.user(), std::nullopt);
        QVERIFY(service.server.requests.isEmpty());

        QCoro::Task<> signIn = run.auth.signInWithGoogle();
        QCOMPARE(runSecondProcess({url}), 0);
        QCOMPARE(outcome(std::move(signIn)), QStringLiteral("ok"));
        QCOMPARE(run.auth.user()->email, ada);

        // A replay after the sign-in is ignored.
        QCOMPARE(runSecondProcess({url}), 0);
        QTest::qWait(50);
        QCOMPARE(service.server.requests.size(), 1);
        QCOMPARE(taken.count(), 1);
    }
};

QTEST_MAIN(TestUrlHandOver)
#include "tst_url_hand_over.moc"
