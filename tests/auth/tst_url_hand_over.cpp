#include "AuthTestSupport.h"
#include "FakeAccountService.h"
#include "UrlHandOver.h"

#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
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

    // A start paused between its check and its listen still holds the lock: a second start
    // cannot become an instance too, and hands its URL over once the first listens.
    void theLockIsHeldFromTheCheckOn()
    {
        auto first = std::make_unique<UrlHandOver>(socketPath());
        QVERIFY(first->claim());
        UrlHandOver second(socketPath());
        QVERIFY(!second.claim());
        QVERIFY(!second.listen());

        QProcess client;
        client.start(QStringLiteral(HAND_OVER_CLIENT), {socketPath(), QStringLiteral("quorvella://auth")});
        QVERIFY(client.waitForStarted());
        QTest::qWait(300);
        QCOMPARE(client.state(), QProcess::Running); // waiting for the instance, not giving up
        QSignalSpy received(first.get(), &UrlHandOver::urlReceived);
        QVERIFY(first->listen());
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 10000);
        QCOMPARE(client.exitCode(), 0);

        first.reset(); // the instance ends: the next start is the instance
        QVERIFY(second.claim());
    }

    void privateFolderIsTheUsersAlone()
    {
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        });
        qputenv("HOME", home.path().toUtf8());
        const QString cache = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(QStringLiteral("quorvella"));
        QVERIFY(cache.startsWith(home.path()));
        const auto mode = [](const QString &path) { return QFileInfo(path).permissions() & 0x7777; };
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                               | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

        // A sound runtime folder is used; without one (unset, as under su or cron), the cache.
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QCOMPARE(UrlHandOver::privateFolder(), runtime.filePath(QStringLiteral("quorvella")));
        QCOMPARE(mode(UrlHandOver::privateFolder()), ownerOnly);
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(UrlHandOver::privateFolder(), cache);
        QCOMPARE(mode(cache), ownerOnly);
        QCOMPARE(UrlHandOver::defaultSocketPath(), cache + QStringLiteral("/instance"));

        // A runtime folder others may enter is not used.
        QVERIFY(QFile::setPermissions(runtime.path(), QFileInfo(runtime.path()).permissions() | QFileDevice::WriteOther));
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QCOMPARE(UrlHandOver::privateFolder(), cache);

        // Our own folder left open to others is closed again.
        QVERIFY(QFile::setPermissions(cache, ownerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QCOMPARE(UrlHandOver::privateFolder(), cache);
        QCOMPARE(mode(cache), ownerOnly);

        // A link put in its place (to a folder someone else controls) is never followed.
        QVERIFY(QDir(cache).removeRecursively());
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), cache));
        QCOMPARE(UrlHandOver::privateFolder(), QString());
        QCOMPARE(UrlHandOver::defaultSocketPath(), QString());
        QVERIFY(!UrlHandOver(UrlHandOver::defaultSocketPath()).listen());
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

    // What follows the URL on the socket: the desktop's activation lines, which come from
    // outside and are taken only when short and printable; a start of an earlier version
    // sends none and goes once it has the answer.
    void takesTheActivationThatFollowsTheUrl_data()
    {
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArray>("waylandToken");
        QTest::addColumn<QByteArray>("startupId");
        QTest::newRow("earlier version") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("both") << QByteArray("XDG_ACTIVATION_TOKEN=gnome-shell/x/1_2\nDESKTOP_STARTUP_ID=x/1-2-h_TIME42\n\n")
                              << QByteArray("gnome-shell/x/1_2") << QByteArray("x/1-2-h_TIME42");
        QTest::newRow("later names passed over") << QByteArray("LATER=1\nDESKTOP_STARTUP_ID=id_TIME7\n\n") << QByteArray()
                                                 << QByteArray("id_TIME7");
        QTest::newRow("too long") << "XDG_ACTIVATION_TOKEN=" + QByteArray(DesktopActivation::maxBytes + 1, 't')
                                         + "\nDESKTOP_STARTUP_ID=id\n\n"
                                  << QByteArray() << QByteArray("id");
        QTest::newRow("not printable") << QByteArray("XDG_ACTIVATION_TOKEN=a\x1b[2Jb\nDESKTOP_STARTUP_ID=with blank\n\n")
                                       << QByteArray() << QByteArray();
        QTest::newRow("endless line") << QByteArray(64 * 1024, 'x') << QByteArray() << QByteArray();
    }

    void takesTheActivationThatFollowsTheUrl()
    {
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, waylandToken);
        QFETCH(QByteArray, startupId);
        UrlHandOver handOver(socketPath());
        QVERIFY(handOver.listen());
        QSignalSpy received(&handOver, &UrlHandOver::urlReceived);

        QLocalSocket socket;
        socket.connectToServer(socketPath());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("quorvella:show\n" + after);
        QTRY_COMPARE(socket.bytesAvailable(), 3);
        QCOMPARE(socket.readAll(), QByteArray("ok\n"));
        if (after.isEmpty())
            socket.disconnectFromServer(); // as the earlier version does, once answered
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toUrl(), QUrl(QStringLiteral("quorvella:show")));
        const auto activation = received.first().at(1).value<DesktopActivation>();
        QCOMPARE(activation.waylandToken, waylandToken);
        QCOMPARE(activation.startupId, startupId);
    }

    void readsTheTimeOfTheStartupId_data()
    {
        QTest::addColumn<QByteArray>("startupId");
        QTest::addColumn<qint64>("time"); // -1: none
        QTest::newRow("GIO's form") << QByteArray("firefox/xdg-open/3-1-host_TIME98765") << qint64(98765);
        QTest::newRow("the last mark") << QByteArray("a_TIME1/b_TIME77") << qint64(77);
        QTest::newRow("digits up to a letter") << QByteArray("x_TIME123abc") << qint64(123);
        QTest::newRow("largest") << QByteArray("x_TIME4294967295") << qint64(4294967295);
        QTest::newRow("beyond 32 bits") << QByteArray("x_TIME4294967296") << qint64(-1);
        QTest::newRow("zero, the current time") << QByteArray("x_TIME0") << qint64(-1);
        QTest::newRow("no digits") << QByteArray("x_TIME") << qint64(-1);
        QTest::newRow("no mark") << QByteArray("x-12345") << qint64(-1);
    }

    void readsTheTimeOfTheStartupId()
    {
        QFETCH(QByteArray, startupId);
        QFETCH(qint64, time);
        const std::optional<quint32> read = DesktopActivation{{}, startupId}.startupTime();
        QCOMPARE(read ? qint64(*read) : -1, time);
    }

    void handedOverCallbackFinishesThePendingBrowserSignIn()
    {
        FakeAccountService service;
        const QString ada = QStringLiteral("ada@example.com");
        service.accounts.insert(ada, {QStringLiteral("u1"), QString(), QStringLiteral("Ada"), true});
        Storage storage;
        Run run(storage, service.base());
        QUrl start(QStringLiteral("https://x/?state=none-yet"));
        run.auth.setBrowserOpener([&start](const QUrl &url, const auto &) { start = url; });
        const auto callback = [&] { return service.browserCallback(start, ada).toString(QUrl::FullyEncoded); };
        const QString early = callback();
        UrlHandOver handOver(socketPath());
        QVERIFY(handOver.listen());
        QSignalSpy taken(&run.auth, &AuthService::userChanged);
        connect(&handOver, &UrlHandOver::urlReceived, &run.auth, &AuthService::handleCallback);

        // Before any browser sign-in the callback is handed over but ignored.
        QCOMPARE(runSecondProcess({early}), 0);
        QTest::qWait(50);
        QCOMPARE(run.auth.user(), std::nullopt);
        QVERIFY(service.server.requests.isEmpty());

        QCoro::Task<> signIn = run.auth.signInWithGoogle();
        const QString url = callback();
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
