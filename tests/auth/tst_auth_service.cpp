/*
 * Checks AuthService against a FakeAccountService over HTTPS. Each test builds a service, a
 * Storage and one or more Runs, then drives an AuthService operation to the end with outcome(). It
 * then checks the result text, the published user, the cached user in the defaults, the cookie
 * copy in the keychain and the requests the service recorded. A second Run over the same Storage
 * stands for the program's next start. Fixed failures come from the service's `forced` answers,
 * and browser sign-in is driven by replacing the browser opener and calling handleCallback() with
 * built callback URLs.
 */
#include "AuthTestSupport.h"
#include "FakeAccountService.h"
#include "SessionCookie.h"
#include "StandInPrograms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QString ada = QStringLiteral("ada@example.com");
const QString cookieName = QString::fromLatin1(FakeAccountService::cookieName);
const QString sessionPath = QStringLiteral("/api/auth/get-session");
const QString signInPath = QStringLiteral("/api/auth/sign-in/email");

// SessionCookie::find decides which cookie in the run's jar counts for the base; an empty result
// means the jar holds none it accepts.
std::optional<QNetworkCookie> sessionCookie(QNetworkAccessManager &network, const QUrl &base)
{
    return SessionCookie::find(*network.cookieJar(), base);
}

// The keychain copy split into lines, which the tests expect as name, token and expiry seconds. A
// missing item gives a list with one empty string, whose size is 1 and not 3.
QStringList cookieCopy(const Storage &storage)
{
    return storage.keychain.items.value(QStringLiteral("sessionCookie")).split(QLatin1Char('\n'));
}

// A fixed UTC instant, so expiries derived through setClock() have a known text.
QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

// Each slot builds its own service and storage, so no state carries over between tests; the
// default service picks its own port each time.
class TestAuthService : public QObject {
    Q_OBJECT

    // A service with Ada's verified account and one run signed in with her password.
    struct SignedIn {
        FakeAccountService service;
        Storage storage;
        std::unique_ptr<Run> run;
        // The session token taken from the copy's second line, used to find or change that session
        // at the service.
        QByteArray token;

        SignedIn()
        {
            service.accounts.insert(ada, {QStringLiteral("u1"), QStringLiteral("secret"), QStringLiteral("Ada"), true});
            run = std::make_unique<Run>(storage, service.base());
            // A failed fixture sign-in aborts the whole run, because every test that uses the
            // fixture assumes the account is signed in.
            const QString result = outcome(run->auth.signIn(ada, QStringLiteral("secret")));
            if (result != QLatin1String("ok"))
                qFatal("sign-in for the fixture failed: %s", qPrintable(result));
            token = cookieCopy(storage).value(1).toUtf8();
        }
    };

private slots:
    // Test mode points QStandardPaths at test locations, so nothing the tests write lands in the
    // user's real paths.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void passwordSignInPublishesCachesAndKeepsCookieCopy()
    {
        FakeAccountService service;
        // The spaces are kept on purpose. The account is stored under the spaced address, so
        // sign-in only succeeds if AuthService sends both values unchanged, which the body check
        // below also confirms.
        const QString email = QStringLiteral(" ada@example.com ");
        const QString password = QStringLiteral("  pass word ");
        service.accounts.insert(email, {QStringLiteral("u1"), password, QStringLiteral("Ada Lovelace"), true});
        Storage storage;
        Run run(storage, service.base());
        QSignalSpy userChanged(&run.auth, &AuthService::userChanged);

        QCOMPARE(outcome(run.auth.signIn(email, password)), QStringLiteral("ok"));

        const AuthUser expected{QStringLiteral("u1"), email, QStringLiteral("Ada Lovelace")};
        QCOMPARE(run.auth.user(), std::optional(expected));
        // Exactly one userChanged signal, so the user is published once per sign-in.
        QCOMPARE(userChanged.count(), 1);
        QCOMPARE(run.auth.property("user").value<AuthUser>(), expected);
        QCOMPARE(AuthUser::cached(*storage.defaults), std::optional(expected));

        const FakeHttpServer::Request sent = service.requestsTo(signInPath).value(0);
        QCOMPARE(sent.header("origin"), service.base().toString().toUtf8());
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
        QCOMPARE(QJsonDocument::fromJson(sent.body).object(), body);

        const QStringList copy = cookieCopy(storage);
        QCOMPARE(copy.size(), 3);
        QCOMPARE(copy[0], cookieName);
        QVERIFY(service.sessions.contains(copy[1].toUtf8()));
        const double expiry = copy[2].toDouble();
        // The copy's third line is the expiry in seconds. The service's seven-day cookie should
        // land within two minutes of now plus 604800.
        const double expected7Days = double(QDateTime::currentSecsSinceEpoch() + 7 * 24 * 3600);
        QVERIFY2(std::abs(expiry - expected7Days) < 120, qPrintable(copy[2]));
    }

    void wrongPasswordChangesNothing()
    {
        FakeAccountService service;
        service.accounts.insert(ada, {QStringLiteral("u1"), QStringLiteral("secret"), QStringLiteral("Ada"), true});
        Storage storage;
        Run run(storage, service.base());

        // The password differs only in case and is refused; the text is the service's own
        // "message".
        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("Secret"))), QStringLiteral("Invalid email or password"));
        QCOMPARE(run.auth.user(), std::nullopt);
        QVERIFY(!storage.defaults->contains(QStringLiteral("authUser")));
        QVERIFY(storage.keychain.items.isEmpty());
        QVERIFY(run.auth.pendingEmail().isEmpty());
        // No session check is made after a refused sign-in.
        QVERIFY(service.requestsTo(sessionPath).isEmpty());
    }

    void refusedRequestMessages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A text "message" wins over "error", and "error" is used when "message" is not text. Any
        // body that is not a JSON object falls back to "Request failed (status).".
        QTest::newRow("message wins") << 401 << QByteArray(R"({"message":"Nope","error":"Other"})") << "Nope";
        QTest::newRow("error when message is no text") << 401 << QByteArray(R"({"message":3,"error":"Bad"})") << "Bad";
        QTest::newRow("html page") << 401 << QByteArray("<html><body>Denied</body></html>") << "Request failed (401).";
        QTest::newRow("array") << 500 << QByteArray(R"(["message"])") << "Request failed (500).";
        QTest::newRow("empty body") << 502 << QByteArray() << "Request failed (502).";
    }

    void refusedRequestMessages()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        FakeAccountService service;
        // The forced answer replaces the sign-in endpoint, so the test needs no account.
        service.forced.insert(signInPath, {status, body});
        Storage storage;
        Run run(storage, service.base());

        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("x"))), message);
        QCOMPARE(run.auth.user(), std::nullopt);
        QVERIFY(run.auth.pendingEmail().isEmpty());
    }

    void sessionCheckAfterSignIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // A 401, or a 200 whose user lacks a text id or email, counts as no session and gives one
        // message. Other statuses name their code, 204 included.
        const QString nobody = QStringLiteral("Couldn't start a session — is the email verified?");
        QTest::newRow("500") << 500 << QByteArray("{}") << "Session check failed (500).";
        QTest::newRow("204") << 204 << QByteArray() << "Session check failed (204).";
        QTest::newRow("401") << 401 << QByteArray("{}") << nobody;
        QTest::newRow("user without email") << 200 << QByteArray(R"({"user":{"id":"u1","name":"Ada"}})") << nobody;
        QTest::newRow("id not text") << 200 << QByteArray(R"({"user":{"id":1,"email":"a@b"}})") << nobody;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << nobody;
    }

    void sessionCheckAfterSignIn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        FakeAccountService service;
        service.accounts.insert(ada, {QStringLiteral("u1"), QStringLiteral("secret"), QStringLiteral("Ada"), true});
        // The sign-in succeeds at the service and only the session check after it is forced, so a
        // failing check must leave no user and nothing cached.
        service.forced.insert(sessionPath, {status, body});
        Storage storage;
        Run run(storage, service.base());

        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("secret"))), message);
        QCOMPARE(run.auth.user(), std::nullopt);
        QVERIFY(!storage.defaults->contains(QStringLiteral("authUser")));
    }

    void sessionWithoutNameGivesEmptyName()
    {
        FakeAccountService service;
        service.accounts.insert(ada, {QStringLiteral("u1"), QStringLiteral("secret"), QStringLiteral("Ada"), true});
        // The user has an extra field and no name; the extra field is ignored and the name comes
        // out empty.
        service.forced.insert(sessionPath, {200, R"({"user":{"id":"u1","email":"ada@example.com","role":"x"}})"});
        Storage storage;
        Run run(storage, service.base());

        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("secret"))), QStringLiteral("ok"));
        QCOMPARE(run.auth.user(), std::optional(AuthUser{QStringLiteral("u1"), ada, QString()}));
    }

    void stoppedServerFailsWithTheClientsError()
    {
        FakeAccountService service;
        Storage storage;
        Run run(storage, service.base());
        // The server stops after the run is made, so the result must carry the client's own
        // network error: not empty and not "No response".
        service.server.stop();

        const QString result = outcome(run.auth.signIn(ada, QStringLiteral("secret")));
        QVERIFY2(result != QLatin1String("ok") && !result.isEmpty() && result != QLatin1String("No response"),
                 qPrintable(result));
        QCOMPARE(run.auth.user(), std::nullopt);
    }

    void unverifiedAddressOpensCodeEntry()
    {
        FakeAccountService service;
        service.accounts.insert(ada, {QStringLiteral("u1"), QStringLiteral("secret"), QStringLiteral("Ada"), false});
        Storage storage;
        Run run(storage, service.base());
        QSignalSpy pendingChanged(&run.auth, &AuthService::pendingEmailChanged);

        // The right password of an unverified account gets 403 and makes the service send the
        // first code; the address then becomes pending with a single change signal.
        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("secret"))), QStringLiteral("Email not verified"));
        QCOMPARE(run.auth.pendingEmail(), ada);
        QCOMPARE(pendingChanged.count(), 1);
        const QString firstCode = service.codes.value(ada);

        // A wrong code ends in CodeRefused, which outcome() reports with the service's message,
        // and the code entry stays open.
        QCOMPARE(outcome(run.auth.verify(ada, QStringLiteral("000000"))), QStringLiteral("code refused: Invalid OTP"));
        QCOMPARE(run.auth.pendingEmail(), ada);

        // The resend makes the second code (codesSent 2). sendCode() makes it differ from the
        // first, so the first code is refused afterwards.
        QCOMPARE(outcome(run.auth.resendCode(ada)), QStringLiteral("ok"));
        QCOMPARE(service.codesSent, 2);
        const QJsonObject resendBody{{QStringLiteral("email"), ada}, {QStringLiteral("type"), QStringLiteral("email-verification")}};
        QCOMPARE(QJsonDocument::fromJson(service.requestsTo(QStringLiteral("/api/auth/email-otp/send-verification-otp")).value(0).body).object(),
                 resendBody);
        QVERIFY(service.codes.value(ada) != firstCode);
        QCOMPARE(outcome(run.auth.verify(ada, firstCode)), QStringLiteral("code refused: Invalid OTP"));
        QCOMPARE(run.auth.user(), std::nullopt);

        QCOMPARE(outcome(run.auth.verify(ada, service.codes.value(ada))), QStringLiteral("ok"));
        QCOMPARE(run.auth.user(), std::optional(AuthUser{QStringLiteral("u1"), ada, QStringLiteral("Ada")}));
        QVERIFY(run.auth.pendingEmail().isEmpty());
        // A successful verification also leaves a full three-line cookie copy.
        QCOMPARE(cookieCopy(storage).size(), 3);
    }

    void verifiedCodeWithoutSessionKeepsCodeEntry()
    {
        FakeAccountService service;
        service.accounts.insert(ada, {QStringLiteral("u1"), QStringLiteral("secret"), QStringLiteral("Ada"), false});
        Storage storage;
        Run run(storage, service.base());
        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("secret"))), QStringLiteral("Email not verified"));
        // Forced only after the code was sent, so the code is accepted at the service but the
        // session check after it answers 401.
        service.forced.insert(sessionPath, {401, "{}"});

        QCOMPARE(outcome(run.auth.verify(ada, service.codes.value(ada))),
                 QStringLiteral("Verification didn't start a session. Try signing in."));
        QCOMPARE(run.auth.pendingEmail(), ada);
        QCOMPARE(run.auth.user(), std::nullopt);
    }

    void restoreAtNextStart_data()
    {
        QTest::addColumn<QString>("sessionState");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("valid") << "valid" << true;
        QTest::newRow("expired at the service") << "expired" << false;
        QTest::newRow("revoked") << "revoked" << false;
    }

    void restoreAtNextStart()
    {
        QFETCH(QString, sessionState);
        QFETCH(bool, signedIn);
        SignedIn fixture;
        // Expiring or revoking the fixture's session after sign-in makes the next start's session
        // check answer 401.
        if (sessionState == QLatin1String("expired"))
            fixture.service.sessions[fixture.token].expires = QDateTime::currentDateTimeUtc().addSecs(-1);
        if (sessionState == QLatin1String("revoked"))
            fixture.service.sessions[fixture.token].revoked = true;

        // A new run over the same storage stands for the next start; it reports restoring from
        // construction until restore() ends.
        Run next(fixture.storage, fixture.service.base());
        QVERIFY(next.auth.isRestoring());
        QCOMPARE(outcome(next.auth.restore()), QStringLiteral("ok"));

        QVERIFY(!next.auth.isRestoring());
        const QByteArray sentCookie = fixture.service.requestsTo(sessionPath).last().header("cookie");
        // The restored cookie is sent as exactly name=token and nothing else.
        QCOMPARE(sentCookie, QByteArray(FakeAccountService::cookieName) + '=' + fixture.token);
        // On a 401 the next start signs out, removing the user, the cached user and the keychain
        // copy together.
        QCOMPARE(next.auth.user().has_value(), signedIn);
        QCOMPARE(AuthUser::cached(*fixture.storage.defaults).has_value(), signedIn);
        QCOMPARE(fixture.storage.keychain.items.contains(QStringLiteral("sessionCookie")), signedIn);
        // Sign-in, restore and its sign-out never call the keychain on the window's thread.
        QVERIFY(!fixture.storage.keychain.threads.isEmpty());
        QVERIFY(!fixture.storage.keychain.threads.contains(QThread::currentThread()));
    }

    void restoreWithoutServiceKeepsCachedUser_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("server stopped") << true;
        QTest::newRow("session check answers 500") << false;
    }

    void restoreWithoutServiceKeepsCachedUser()
    {
        QFETCH(bool, stopped);
        SignedIn fixture;
        if (stopped)
            fixture.service.server.stop();
        else
            fixture.service.forced.insert(sessionPath, {500, "{}"});
        const QString copyBefore = fixture.storage.keychain.items.value(QStringLiteral("sessionCookie"));
        // The first run is destroyed and the defaults reread from file, so only what reached
        // storage can bring the user back.
        fixture.run.reset();
        fixture.storage.reopen();

        Run next(fixture.storage, fixture.service.base());
        QSignalSpy restoringChanged(&next.auth, &AuthService::isRestoringChanged);
        QCOMPARE(outcome(next.auth.restore()), QStringLiteral("ok"));
        QCOMPARE(next.auth.user(), std::optional(AuthUser{QStringLiteral("u1"), ada, QStringLiteral("Ada")}));
        QVERIFY(!next.auth.isRestoring());
        // Without an answer from the service, the cached user is shown and the copy stays as it
        // was.
        QCOMPARE(fixture.storage.keychain.items.value(QStringLiteral("sessionCookie")), copyBefore);

        // A second window restores again; the flag stays lowered.
        QCOMPARE(outcome(next.auth.restore()), QStringLiteral("ok"));
        // The restoring flag changed only once, during the first restore.
        QCOMPARE(restoringChanged.count(), 1);
    }

    void undecodableCacheIsIgnoredAndKept()
    {
        FakeAccountService service;
        service.server.stop();
        Storage storage;
        // A record without a name does not decode as a cached user. Restore shows nobody and sends
        // no signal, but leaves the record in the defaults.
        const QString record = QStringLiteral(R"({"id":"u1","email":"ada@example.com"})");
        storage.defaults->setValue(QStringLiteral("authUser"), record);
        Run run(storage, service.base());
        QSignalSpy userChanged(&run.auth, &AuthService::userChanged);

        QCOMPARE(outcome(run.auth.restore()), QStringLiteral("ok"));
        QCOMPARE(run.auth.user(), std::nullopt);
        QCOMPARE(userChanged.count(), 0);
        QVERIFY(!run.auth.isRestoring());
        QCOMPARE(storage.defaults->value(QStringLiteral("authUser")).toString(), record);
    }

    void cookieCopyUse_data()
    {
        // One day ahead and one minute back from now, in the copy's seconds format.
        const QString future = SessionCookie::formatSeconds(double(QDateTime::currentSecsSinceEpoch() + 86400));
        const QString past = SessionCookie::formatSeconds(double(QDateTime::currentSecsSinceEpoch() - 60));
        const QString name = cookieName;
        QTest::addColumn<QString>("copy");
        QTest::addColumn<bool>("used");
        // Only the exact three-line form, with a finite future number for the expiry and a value
        // without ';', reaches the jar; each other row breaks one of these rules.
        QTest::newRow("valid") << name + "\nv1\n" + future << true;
        QTest::newRow("two lines") << name + "\nv1" << false;
        QTest::newRow("four lines") << name + "\nv1\n" + future + "\n" << false;
        QTest::newRow("expiry not a number") << name + "\nv1\nsoon" << false;
        QTest::newRow("blank before the expiry") << name + "\nv1\n " + future << false;
        QTest::newRow("expired") << name + "\nv1\n" + past << false;
        QTest::newRow("value with a separator") << name + "\nv1;admin=1\n" + future << false;
        QTest::newRow("infinite expiry") << name + "\nv1\ninf" << false;
    }

    void cookieCopyUse()
    {
        QFETCH(QString, copy);
        QFETCH(bool, used);
        FakeAccountService service;
        service.server.stop();
        Storage storage;
        storage.keychain.items.insert(QStringLiteral("sessionCookie"), copy);
        Run run(storage, service.base());

        // With the server stopped there is no session check, so only the jar shows whether the
        // copy was used. The copy stays in the keychain either way.
        QCOMPARE(outcome(run.auth.restore()), QStringLiteral("ok"));
        const std::optional<QNetworkCookie> cookie = sessionCookie(run.network, service.base());
        QCOMPARE(cookie.has_value(), used);
        QCOMPARE(storage.keychain.items.value(QStringLiteral("sessionCookie")), copy);
        if (!used)
            return;
        QCOMPARE(cookie->value(), QByteArray("v1"));
        QCOMPARE(cookie->domain(), service.base().host()); // host-only: no leading dot
        QCOMPARE(cookie->path(), QStringLiteral("/"));
        QVERIFY(cookie->isSecure());
        // The cookie's expiry is the copy's third line, to the second.
        QCOMPARE(double(cookie->expirationDate().toSecsSinceEpoch()), copy.section(QLatin1Char('\n'), 2).toDouble());
    }

    void cookieInJarWinsOverCopy()
    {
        FakeAccountService service;
        service.server.stop();
        Storage storage;
        storage.keychain.items.insert(QStringLiteral("sessionCookie"), cookieName + QStringLiteral("\nfrom-copy\n4102444800.0"));
        Run run(storage, service.base());
        // A cookie of another name already in the jar keeps the copy from being read at all: zero
        // keychain reads, and the jar still holds only that cookie.
        QNetworkCookie present("my_session_token_2", "in-jar");
        run.network.cookieJar()->setCookiesFromUrl({present}, service.base());

        QCOMPARE(outcome(run.auth.restore()), QStringLiteral("ok"));
        QCOMPARE(storage.keychain.reads, 0);
        const QList<QNetworkCookie> cookies = run.network.cookieJar()->cookiesForUrl(service.base());
        QCOMPARE(cookies.size(), 1);
        QCOMPARE(cookies.first().value(), QByteArray("in-jar"));
    }

    void restoredCopyIsReplacedByTheServersCookie()
    {
        FakeAccountService service;
        service.accounts.insert(ada, {QStringLiteral("u1"), QStringLiteral("secret"), QStringLiteral("Ada"), true});
        Storage storage;
        // The copy's token is unknown to the service, so restore's check fails. The sign-in's
        // Set-Cookie then leaves a single cookie holding the new token.
        storage.keychain.items.insert(QStringLiteral("sessionCookie"), cookieName + QStringLiteral("\nrevoked\n4102444800.0"));
        Run run(storage, service.base());
        QCOMPARE(outcome(run.auth.restore()), QStringLiteral("ok"));
        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("secret"))), QStringLiteral("ok"));

        const QList<QNetworkCookie> cookies = run.network.cookieJar()->cookiesForUrl(service.base());
        QCOMPARE(cookies.size(), 1);
        QCOMPARE(cookies.first().value(), cookieCopy(storage).value(1).toUtf8());
        QVERIFY(cookies.first().value() != "revoked");
    }

    void sessionOnlyCookieIsCopiedWithThirtyDays()
    {
        FakeAccountService service;
        service.sessionOnlyCookie = true;
        service.accounts.insert(ada, {QStringLiteral("u1"), QStringLiteral("secret"), QStringLiteral("Ada"), true});
        Storage storage;
        Run run(storage, service.base());
        // The service's cookie has no expiry here, so the copy's expiry is the run's clock plus
        // thirty days.
        run.auth.setClock(fixedNow);

        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("secret"))), QStringLiteral("ok"));
        // 2026-01-01T00:00:00Z is 1767225600; thirty days later is 1769817600.
        QCOMPARE(cookieCopy(storage).value(2), QStringLiteral("1769817600.0"));
    }

    void expiryDigits_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1769817600.0 << "1769817600.0";
        QTest::newRow("quarter") << 1769817600.25 << "1769817600.25";
        QTest::newRow("milliseconds") << 1769817600.123 << "1769817600.123";
        // Whole values keep one decimal and others their shortest digits. Parsing back must give
        // the same milliseconds, e.g. 1769817600.123 gives 1769817600123.
        QTest::newRow("small") << 0.1 << "0.1";
    }

    void expiryDigits()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(SessionCookie::formatSeconds(seconds), text);
        QCOMPARE(SessionCookie::parseCopy(QStringLiteral("n\nv\n") + text)->expires.toMSecsSinceEpoch(),
                 qint64(std::llround(seconds * 1000)));
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("server up") << true;
        QTest::newRow("server down") << false;
    }

    void signOut()
    {
        QFETCH(bool, serverUp);
        SignedIn fixture;
        // A second, unverified account opens a pending code entry, which sign-out must clear as
        // well.
        fixture.service.accounts.insert(QStringLiteral("new@example.com"),
                                        {QStringLiteral("u2"), QStringLiteral("pw"), QString(), false});
        QCOMPARE(outcome(fixture.run->auth.signIn(QStringLiteral("new@example.com"), QStringLiteral("pw"))),
                 QStringLiteral("Email not verified"));
        QVERIFY(!fixture.run->auth.pendingEmail().isEmpty());
        if (!serverUp)
            fixture.service.server.stop();

        // Sign-out reports ok even with the server down, clearing all local state; the keychain is
        // never called on this thread.
        QCOMPARE(outcome(fixture.run->auth.signOut()), QStringLiteral("ok"));

        AuthService &auth = fixture.run->auth;
        QCOMPARE(auth.user(), std::nullopt);
        QVERIFY(auth.property("user").isNull());
        QVERIFY(auth.pendingEmail().isEmpty());
        QVERIFY(!fixture.storage.defaults->contains(QStringLiteral("authUser")));
        QVERIFY(!fixture.storage.keychain.items.contains(QStringLiteral("sessionCookie")));
        QVERIFY(!fixture.storage.keychain.threads.contains(QThread::currentThread()));
        QCOMPARE(sessionCookie(fixture.run->network, fixture.service.base()), std::nullopt);
        if (!serverUp)
            return;
        const FakeHttpServer::Request sent = fixture.service.requestsTo(QStringLiteral("/api/auth/sign-out")).value(0);
        // The request body is an empty JSON object and carries the fixture's token, which the
        // service then revokes.
        QCOMPARE(sent.body, QByteArray("{}"));
        QVERIFY(sent.header("cookie").contains(fixture.token));
        QVERIFY(fixture.service.sessions.value(fixture.token).revoked);
    }

    // The server keeps the session (its sign-out failed) and the keyring is locked, so the
    // copy cannot be deleted: the next start must delete it instead of signing back in.
    void signOutWithLockedKeyringStaysSignedOut()
    {
        SignedIn fixture;
        fixture.service.forced.insert(QStringLiteral("/api/auth/sign-out"), {500, QByteArray()});
        fixture.storage.keychain.failing = true;
        // The locked keychain makes removal fail with this warning, yet this run still ends signed
        // out.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not remove the session copy"));
        QCOMPARE(outcome(fixture.run->auth.signOut()), QStringLiteral("ok"));
        QCOMPARE(fixture.run->auth.user(), std::nullopt);
        QVERIFY(fixture.storage.keychain.items.contains(QStringLiteral("sessionCookie")));

        fixture.storage.keychain.failing = false;
        // The next start, with the keychain working again, finds the leftover copy and must remove
        // it and clear the pending flag. The server's session staying unrevoked shows restore did
        // not ask the service to sign back in.
        fixture.storage.reopen();
        Run next(fixture.storage, fixture.service.base());
        QCOMPARE(outcome(next.auth.restore()), QStringLiteral("ok"));
        QCOMPARE(next.auth.user(), std::nullopt);
        QVERIFY(!fixture.storage.keychain.items.contains(QStringLiteral("sessionCookie")));
        QVERIFY(!fixture.storage.defaults->contains(QStringLiteral("sessionCookieRemovalPending")));
        QVERIFY(!fixture.service.sessions.value(fixture.token).revoked);
    }

    // Each browser sign-in is bound to its start by a random state: a callback opened by
    // another page or program, or one of an earlier attempt, is ignored and the genuine
    // callback still finishes the sign-in.
    void browserSignInTakesItsOwnCallbackOnce()
    {
        FakeAccountService service;
        service.accounts.insert(ada, {QStringLiteral("u1"), QString(), QStringLiteral("Ada"), true});
        const QString mallory = QStringLiteral("mallory@example.com");
        service.accounts.insert(mallory, {QStringLiteral("u2"), QString(), QStringLiteral("Mallory"), true});
        Storage storage;
        Run run(storage, service.base());
        // Whole seconds, so the copy's expiry has a known text; the jar dates the cookie by the real clock.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        run.auth.setClock([now] { return now; });
        QList<QUrl> opened;
        run.auth.setBrowserOpener([&opened](const QUrl &url, const auto &) { opened.append(url); });

        // A callback made before any sign-in, with an empty state, is refused and signs nobody in.
        const QUrl early = service.browserCallback(QUrl(QStringLiteral("https://x/?state=")), ada);
        QVERIFY(!run.auth.handleCallback(early));
        QCOMPARE(run.auth.user(), std::nullopt);

        // The opener is called before this returns; the task stays unfinished until a matching
        // callback arrives.
        QCoro::Task<> signIn = run.auth.signInWithGoogle();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().adjusted(QUrl::RemoveQuery), service.base().resolved(QUrl(QStringLiteral("/api/native/start"))));
        const QString state = QUrlQuery(opened.first()).queryItemValue(QStringLiteral("state"));
        // The state must be at least 32 characters long.
        QVERIFY2(state.size() >= 32, qPrintable(state));

        // The right state on a URL that is not the app's callback is refused.
        QVERIFY(!run.auth.handleCallback(QUrl(QStringLiteral("https://example.com/?token=x&state=") + state)));
        // Another account's session, without the state or with one of its own.
        QUrl forged = service.browserCallback(QUrl(QStringLiteral("https://x/?state=guess")), mallory);
        // A callback carrying another account's session is refused both with a wrong state and
        // with no state at all.
        QVERIFY(!run.auth.handleCallback(forged));
        forged.setQuery(forged.query().remove(QLatin1String("&state=guess")));
        QVERIFY(!run.auth.handleCallback(forged));
        const QUrl callback = service.browserCallback(opened.first(), ada);
        // Only the callback for the opened start URL is taken; handleCallback() returns true and
        // the waiting task then finishes.
        QVERIFY(run.auth.handleCallback(callback));
        QCOMPARE(outcome(std::move(signIn)), QStringLiteral("ok"));

        const QString token = QUrlQuery(callback).queryItemValue(QStringLiteral("token"));
        QCOMPARE(run.auth.user(), std::optional(AuthUser{QStringLiteral("u1"), ada, QStringLiteral("Ada")}));
        // The browser's cookie has no expiry, so the copy uses the fixed clock plus 2592000
        // seconds, thirty days.
        QCOMPARE(cookieCopy(storage), (QStringList{cookieName, token, QString::number(now.toSecsSinceEpoch() + 2592000) + QStringLiteral(".0")}));
        QCOMPARE(service.requestsTo(sessionPath).size(), 1);

        // Replayed: after the sign-in, and during a later one whose state differs.
        QVERIFY(!run.auth.handleCallback(callback));
        // A new start gets a fresh state, so the old callback is refused during it too.
        QCoro::Task<> again = run.auth.signInWithGoogle();
        QVERIFY(QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state")) != state);
        QVERIFY(!run.auth.handleCallback(callback));
        run.auth.cancelBrowserSignIn();
        // Cancelling ends the waiting task with "cancelled"; no second session check was made and
        // the first user stays signed in.
        QCOMPARE(outcome(std::move(again)), QStringLiteral("cancelled"));
        QCOMPARE(service.requestsTo(sessionPath).size(), 1);
        QCOMPARE(run.auth.user()->email, ada);
    }

    void browserCallbackFailures_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("message");
        const QString noSession = QStringLiteral("No session returned from Google.");
        const QString notEstablished = QStringLiteral("Google sign-in didn't establish a session.");
        // An error item wins even with a token present. A token that is missing, empty, under a
        // differently cased name or only in the second item counts as none. A token the service or
        // a cookie cannot accept fails at the session check instead.
        QTest::newRow("error wins over a token") << "error=access_denied&name=NAME&token=TOKEN" << "Google sign-in failed (access_denied).";
        QTest::newRow("token without value") << "name=NAME&token" << noSession;
        QTest::newRow("empty token") << "name=NAME&token=" << noSession;
        QTest::newRow("name in other case") << "Name=NAME&token=TOKEN" << noSession;
        QTest::newRow("no query") << "" << noSession;
        QTest::newRow("first item counts") << "name=NAME&token=&token=TOKEN" << noSession;
        QTest::newRow("token the service does not know") << "name=NAME&token=forged" << notEstablished;
        QTest::newRow("name a cookie cannot carry") << "name=a%3Bb&token=TOKEN" << notEstablished;
    }

    void browserCallbackFailures()
    {
        QFETCH(QString, query);
        QFETCH(QString, message);
        FakeAccountService service;
        service.accounts.insert(ada, {QStringLiteral("u1"), QString(), QStringLiteral("Ada"), true});
        // NAME and TOKEN become the real cookie name and a live token, so only the row's own
        // defect can make it fail.
        query.replace(QLatin1String("NAME"), cookieName).replace(QLatin1String("TOKEN"), QString::fromLatin1(service.createSession(ada)));
        Storage storage;
        Run run(storage, service.base());
        QUrl start;
        run.auth.setBrowserOpener([&start](const QUrl &url, const auto &) { start = url; });

        QCoro::Task<> signIn = run.auth.signInWithGoogle();
        QUrl callback(QStringLiteral("quorvella://auth/callback"));
        // The start's query, with its state, is appended so each callback passes the state check
        // and is taken. StrictMode keeps the row's escapes, such as %3B, as written.
        callback.setQuery(query + (query.isEmpty() ? "" : "&") + start.query(), QUrl::StrictMode);
        QVERIFY(run.auth.handleCallback(callback));
        QCOMPARE(outcome(std::move(signIn)), message);
        QCOMPARE(run.auth.user(), std::nullopt);
        QVERIFY(storage.keychain.items.isEmpty());
        // No cookie whose name contains ';' may reach the jar, as the "a%3Bb" row would try.
        for (const QNetworkCookie &cookie : run.network.cookieJar()->cookiesForUrl(service.base()))
            QVERIFY2(!cookie.name().contains(';'), cookie.name().constData());
    }

    void browserSignInThatDoesNotFinish()
    {
        FakeAccountService service;
        Storage storage;
        Run run(storage, service.base());
        bool browserOpens = false;
        std::function<void()> failLater;
        QUrl start;
        // The opener reports failure through its second argument: at once while browserOpens is
        // false, and later through failLater once it is true.
        run.auth.setBrowserOpener([&](const QUrl &url, std::function<void()> failed) {
            start = url;
            if (!browserOpens)
                failed();
            failLater = failed;
        });
        const auto callback = [&start] {
            return QUrl(QStringLiteral("quorvella://auth/callback?name=a_session_token&token=t&") + start.query());
        };
        const QString noBrowser = QStringLiteral("Couldn't open Google sign-in.");

        // xdg-open failing at once, or after a while: the user is told, the wait ends.
        QCOMPARE(outcome(run.auth.signInWithGoogle()), noBrowser);
        // Once an attempt has ended, its callback is no longer accepted.
        QVERIFY(!run.auth.handleCallback(callback()));
        browserOpens = true;
        QCoro::Task<> failing = run.auth.signInWithGoogle();
        QTimer::singleShot(10, [&failLater] { failLater(); });
        QCOMPARE(outcome(std::move(failing)), noBrowser);
        QVERIFY(!run.auth.handleCallback(callback()));
        failLater(); // a late report of an attempt that has ended changes nothing

        // Starting again while an attempt waits ends the earlier one as cancelled.
        QCoro::Task<> first = run.auth.signInWithGoogle();
        QCoro::Task<> second = run.auth.signInWithGoogle();
        QCOMPARE(outcome(std::move(first)), QStringLiteral("cancelled"));
        const QUrl secondCallback = callback();
        run.auth.cancelBrowserSignIn();
        QCOMPARE(outcome(std::move(second)), QStringLiteral("cancelled"));
        QVERIFY(!run.auth.handleCallback(secondCallback));
        // None of these attempts sent a single request to the service.
        QVERIFY(service.server.requests.isEmpty());
    }

    // The sign-in's own opener: xdg-open gets nothing on its input, so one that reads it (a
    // terminal browser, a script) ends, and its failure reaches the user.
    void browserSignInTellsWhenXdgOpenFails()
    {
        FakeAccountService service;
        Storage storage;
        Run run(storage, service.base());
        StandInPrograms programs;
        QVERIFY(programs.install(QStringLiteral("xdg-open"), "cat >/dev/null\nexit 3"));
        QTest::ignoreMessage(QtWarningMsg, "xdg-open could not open the browser sign-in page");
        QCOMPARE(outcome(run.auth.signInWithGoogle()), QStringLiteral("Couldn't open Google sign-in."));
        QVERIFY(service.server.requests.isEmpty());
    }

    void baseMustBeAnHttpsOrigin_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("origin");
        // Only an https URL of a host and optional port keeps an origin, without a trailing slash.
        // A path, credentials, a query, plain http or an empty URL all give an empty origin.
        QTest::newRow("host") << "https://accounts.example.com" << "https://accounts.example.com";
        QTest::newRow("trailing slash") << "https://accounts.example.com/" << "https://accounts.example.com";
        QTest::newRow("port") << "https://accounts.example.com:8443" << "https://accounts.example.com:8443";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("plain http") << "http://accounts.example.com" << "";
        QTest::newRow("path") << "https://accounts.example.com/api" << "";
        QTest::newRow("credentials") << "https://user:pw@accounts.example.com" << "";
        QTest::newRow("query") << "https://accounts.example.com?x=1" << "";
    }

    void baseMustBeAnHttpsOrigin()
    {
        QFETCH(QString, configured);
        QFETCH(QString, origin);
        QCOMPARE(AuthService::originOf(QUrl(configured)).toString(), origin);
    }

    void unconfiguredServiceFailsClearly()
    {
        Storage storage;
        storage.defaults->setValue(QStringLiteral("authUser"), QString::fromUtf8(AuthUser{QStringLiteral("u1"), ada, QStringLiteral("Ada")}.toJson()));
        // A plain-http base has no origin, so the service counts as unconfigured. Every network
        // operation fails with one message, while restore and sign-out still work locally on the
        // cached user.
        Run run(storage, QUrl(QStringLiteral("http://127.0.0.1:9")));
        // Aborts the run if called, proving that browser sign-in stops before opening anything.
        run.auth.setBrowserOpener([](const QUrl &, const auto &) { qFatal("no browser without a service"); });
        const QString message = QStringLiteral("No account service is configured for this build.");

        QCOMPARE(outcome(run.auth.signIn(ada, QStringLiteral("secret"))), message);
        QCOMPARE(outcome(run.auth.verify(ada, QStringLiteral("123456"))), message);
        QCOMPARE(outcome(run.auth.resendCode(ada)), message);
        QCOMPARE(outcome(run.auth.signInWithGoogle()), message);
        QCOMPARE(outcome(run.auth.restore()), QStringLiteral("ok"));
        QCOMPARE(run.auth.user()->name, QStringLiteral("Ada"));
        QVERIFY(!run.auth.isRestoring());
        QCOMPARE(outcome(run.auth.signOut()), QStringLiteral("ok"));
        QCOMPARE(run.auth.user(), std::nullopt);
    }
};

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestAuthService)
#include "tst_auth_service.moc"
