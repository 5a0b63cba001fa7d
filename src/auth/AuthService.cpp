#include "AuthService.h"

#include "AppError.h"
#include "DesktopHandOver.h"
#include "Keychain.h"
#include "Logging.h"
#include "SessionCookie.h"

#include <QCoroNetworkReply>
#include <QCoro/QCoroFuture>
#include <QCoroSignal>
#include <QDebug>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSettings>
#include <QUrlQuery>
#include <chrono>

// One browser sign-in waiting for its callback; finished() carries the callback URL, or
// an empty URL when the wait was given up or no browser could show the page.
class BrowserSignIn : public QObject {
    Q_OBJECT
public:
    explicit BrowserSignIn(QString state, QObject *parent) : QObject(parent), state(std::move(state)) {}
    void finish(const QUrl &callback) { Q_EMIT finished(callback); }

    // Sent on the start address; only a callback that echoes it belongs to this attempt.
    const QString state;
    bool browserFailed = false;
Q_SIGNALS:
    void finished(const QUrl &callback);
};

namespace {

const QString sessionPath = QStringLiteral("/api/auth/get-session");
const QString signInPath = QStringLiteral("/api/auth/sign-in/email");
const QString verifyPath = QStringLiteral("/api/auth/email-otp/verify-email");
const QString sendCodePath = QStringLiteral("/api/auth/email-otp/send-verification-otp");
const QString signOutPath = QStringLiteral("/api/auth/sign-out");
const QString browserStartPath = QStringLiteral("/api/native/start");

constexpr int requestTimeoutMs = 60 * 1000;

// A POST answered with a status outside 200 to 299; the status lets sign-in tell an
// unverified address apart.
class RequestFailed : public AppError {
public:
    RequestFailed(int status, QString message, QString code)
        : AppError(std::move(message)), status(status), code(std::move(code))
    {
    }
    int status;
    QString code; // the reply's "code" member, the service's name for the failure; empty without one
};

// Deletes the reply when the request is done with, unless its client has gone first.
struct ReplyGuard {
    QPointer<QNetworkReply> reply;
    ~ReplyGuard()
    {
        if (reply)
            reply->deleteLater();
    }
};

// The reply's HTTP status. A transport failure throws the client's own error; a reply
// without an HTTP status throws "No response".
int httpStatus(const QPointer<QNetworkReply> &reply)
{
    if (!reply)
        throw AppError(QStringLiteral("No response"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        return status.toInt();
    if (reply->error() != QNetworkReply::NoError)
        throw AppError(reply->errorString());
    throw AppError(QStringLiteral("No response"));
}

QString failureMessage(const QByteArray &body, int status)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue message = object.value(QStringLiteral("message"));
    if (message.isString())
        return message.toString();
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isString())
        return error.toString();
    return QStringLiteral("Request failed (%1).").arg(status);
}

std::optional<AuthUser> userOfSession(const QByteArray &body)
{
    const QJsonObject user = QJsonDocument::fromJson(body).object().value(QStringLiteral("user")).toObject();
    const QJsonValue id = user.value(QStringLiteral("id"));
    const QJsonValue email = user.value(QStringLiteral("email"));
    if (!id.isString() || !email.isString())
        return std::nullopt;
    return AuthUser{id.toString(), email.toString(), user.value(QStringLiteral("name")).toString()};
}

// The value of the first query item named exactly `name`; empty when it has none.
QString queryValue(const QUrlQuery &query, const QString &name)
{
    for (const auto &[itemName, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (itemName == name)
            return value;
    }
    return {};
}

// A new unguessable value for one browser sign-in.
QString randomState()
{
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Opens the page with xdg-open, whose answer tells whether a browser took it. Without a
// desktop session xdg-open may run the browser itself and stay until it closes: only a
// failure counts.
void openWithXdgOpen(const QUrl &url, std::function<void()> failed)
{
    [](QStringList arguments, std::function<void()> failed) -> QCoro::Task<> {
        // Named, not a temporary inside co_await: GCC 12 mishandles those.
        QCoro::Task<bool> opening = handOverToDesktop(QStringLiteral("xdg-open"), std::move(arguments));
        if (co_await std::move(opening))
            co_return;
        qCWarning(lcQuorvella).noquote() << "xdg-open could not open the browser sign-in page";
        failed();
    }(QStringList{url.toString(QUrl::FullyEncoded)}, std::move(failed));
}

AppError notConfigured()
{
    return AppError(QStringLiteral("No account service is configured for this build."));
}

} // namespace

AuthService::AuthService(QNetworkAccessManager *session, QSettings *defaults, Keychain *keychain, const QUrl &base,
                         QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_defaults(defaults)
    , m_base(originOf(base))
    , m_openInBrowser(openWithXdgOpen)
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
    , m_keychainQueue(*keychain)
{
    if (m_base.isEmpty())
        qCWarning(lcQuorvella).noquote() << "no account service is configured; sign-in is unavailable";
}

AuthService::~AuthService() = default;

QUrl AuthService::configuredBase()
{
    return QUrl(QStringLiteral(QUORVELLA_ACCOUNT_SERVICE_URL));
}

QUrl AuthService::originOf(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return {};
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

QVariant AuthService::userValue() const
{
    return m_user ? QVariant::fromValue(*m_user) : QVariant();
}

void AuthService::clearPendingEmail()
{
    setPendingEmail({});
}

QNetworkRequest AuthService::request(const QString &path) const
{
    if (m_base.isEmpty())
        throw notConfigured();
    QUrl url = m_base;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setRawHeader("Origin", m_base.toString(QUrl::FullyEncoded).toUtf8());
    return request;
}

QCoro::Task<> AuthService::post(QString path, QJsonObject body)
{
    QNetworkRequest post = request(path);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    ReplyGuard guard{m_session->post(post, QJsonDocument(body).toJson(QJsonDocument::Compact))};
    co_await guard.reply.get();
    const int status = httpStatus(guard.reply);
    if (status >= 200 && status <= 299)
        co_return;
    const QByteArray reply = guard.reply->readAll();
    throw RequestFailed(status, failureMessage(reply, status),
                        QJsonDocument::fromJson(reply).object().value(QStringLiteral("code")).toString());
}

QCoro::Task<std::optional<AuthUser>> AuthService::fetchSession()
{
    ReplyGuard guard{m_session->get(request(sessionPath))};
    co_await guard.reply.get();
    const int status = httpStatus(guard.reply);
    if (status == 401)
        co_return std::nullopt;
    if (status != 200)
        throw AppError(QStringLiteral("Session check failed (%1).").arg(status));
    co_return userOfSession(guard.reply->readAll());
}

void AuthService::publishUser(std::optional<AuthUser> user)
{
    if (m_user == user)
        return;
    m_user = std::move(user);
    Q_EMIT userChanged();
}

QCoro::Task<> AuthService::setUser(std::optional<AuthUser> user)
{
    publishUser(user);
    if (user) {
        m_defaults->setValue(QLatin1String(AuthUser::cacheKey), QString::fromUtf8(user->toJson()));
        m_defaults->sync();
        co_await snapshotSessionCookie();
    } else {
        m_defaults->remove(QLatin1String(AuthUser::cacheKey));
        m_defaults->sync();
        co_await removeSessionCookieCopy();
    }
}

QCoro::Task<> AuthService::removeSessionCookieCopy()
{
    QPointer<AuthService> self(this);
    QFuture<bool> removing = m_keychainQueue.run([](Keychain &keychain) {
        return keychain.remove(QLatin1String(cookieKey));
    });
    const bool removed = co_await removing;
    if (!self)
        co_return;
    if (removed) {
        m_defaults->remove(QLatin1String(staleCookieKey));
        m_defaults->sync();
        co_return;
    }
    qCWarning(lcQuorvella).noquote() << "could not remove the session copy from the keychain; retrying at the next start";
    m_defaults->setValue(QLatin1String(staleCookieKey), true);
    m_defaults->sync();
}

void AuthService::setPendingEmail(const QString &email)
{
    if (m_pendingEmail == email)
        return;
    m_pendingEmail = email;
    Q_EMIT pendingEmailChanged();
}

QCoro::Task<> AuthService::snapshotSessionCookie()
{
    if (m_base.isEmpty())
        co_return;
    const std::optional<QNetworkCookie> cookie = SessionCookie::find(*m_session->cookieJar(), m_base);
    if (!cookie)
        co_return;
    QPointer<AuthService> self(this);
    QFuture<bool> storing = m_keychainQueue.run([copy = SessionCookie::encodeCopy(*cookie, m_now())](Keychain &keychain) {
        return keychain.set(copy, QLatin1String(cookieKey));
    });
    const bool stored = co_await storing;
    if (!self)
        co_return;
    if (!stored) {
        qCWarning(lcQuorvella).noquote() << "could not keep the session in the keychain";
        co_return;
    }
    m_defaults->remove(QLatin1String(staleCookieKey)); // the copy is this session's now
    m_defaults->sync();
}

QCoro::Task<bool> AuthService::restoreSessionCookieIfMissing()
{
    if (m_base.isEmpty() || SessionCookie::find(*m_session->cookieJar(), m_base))
        co_return true;
    if (m_defaults->value(QLatin1String(staleCookieKey)).toBool()) {
        co_await removeSessionCookieCopy();
        co_return true;
    }
    QPointer<AuthService> self(this);
    QFuture<std::optional<QString>> reading = m_keychainQueue.run([](Keychain &keychain) {
        return keychain.get(QLatin1String(cookieKey));
    });
    // The desktop may hold the read at its prompt (a locked keyring, or none made yet) for as
    // long as the user leaves it open: the start does not wait for it.
    QFutureWatcher<std::optional<QString>> watcher;
    watcher.setFuture(reading);
    auto answering = qCoro(&watcher, &QFutureWatcherBase::finished, std::chrono::milliseconds(restoreWaitMs));
    const auto answered = co_await answering;
    if (!self)
        co_return false;
    if (!answered) {
        qCInfo(lcQuorvella).noquote() << "the keyring has not answered; the session is not checked this time";
        co_return false;
    }
    const std::optional<QString> stored = reading.result();
    // A sign-in that ended meanwhile has a cookie of its own.
    if (!stored || SessionCookie::find(*m_session->cookieJar(), m_base))
        co_return true;
    const std::optional<SessionCookie::Copy> copy = SessionCookie::parseCopy(*stored);
    if (!copy || copy->expires <= m_now())
        co_return true;
    if (const auto cookie = SessionCookie::make(copy->name, copy->value, copy->expires))
        m_session->cookieJar()->setCookiesFromUrl({*cookie}, m_base);
    co_return true;
}

void AuthService::forgetSessionCookies()
{
    if (m_base.isEmpty())
        return;
    QNetworkCookieJar *jar = m_session->cookieJar();
    for (const QNetworkCookie &cookie : jar->cookiesForUrl(m_base)) {
        if (cookie.name().contains(SessionCookie::nameMarker))
            jar->deleteCookie(cookie);
    }
}

QCoro::Task<bool> AuthService::takeSessionUser()
{
    QPointer<AuthService> self(this);
    QCoro::Task<std::optional<AuthUser>> fetching = fetchSession();
    std::optional<AuthUser> user = co_await fetching;
    if (!self)
        co_return false;
    QCoro::Task<> setting = setUser(std::move(user));
    co_await setting;
    co_return !self.isNull();
}

QCoro::Task<> AuthService::restore()
{
    QPointer<AuthService> self(this);
    if (std::optional<AuthUser> cached = AuthUser::cached(*m_defaults))
        publishUser(std::move(cached));
    QCoro::Task<bool> restoring = restoreSessionCookieIfMissing();
    const bool copyRead = co_await restoring;
    if (!self)
        co_return;
    // Without the keyring's copy the service would answer that there is no session, and the
    // copy would be dropped: the cached user, if any, stays signed in unchecked.
    if (copyRead) {
        try {
            QCoro::Task<bool> taking = takeSessionUser();
            if (const bool alive = co_await taking; !alive)
                co_return;
        } catch (const AppError &error) {
            qCInfo(lcQuorvella).noquote() << "session check failed; the cached user, if any, stays signed in:"
                                          << error.message();
        }
    }
    if (!self || !m_isRestoring)
        co_return;
    m_isRestoring = false;
    Q_EMIT isRestoringChanged();
}

QCoro::Task<> AuthService::signIn(QString email, QString password)
{
    QPointer<AuthService> self(this);
    // Bodies are built before co_await: GCC 12 rejects braced lists inside its operand.
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    try {
        co_await post(signInPath, body);
    } catch (const RequestFailed &failure) {
        // 403 is how the service refuses an address that is not verified yet; the code
        // card takes over from here.
        if (self && failure.status == 403)
            setPendingEmail(email);
        throw;
    }
    QCoro::Task<bool> taking = takeSessionUser();
    if (const bool alive = co_await taking; !alive)
        co_return;
    if (!m_user)
        throw AppError(QStringLiteral("Couldn't start a session — is the email verified?"));
}

QCoro::Task<> AuthService::verify(QString email, QString code)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("otp"), code}};
    try {
        co_await post(verifyPath, body);
    } catch (const RequestFailed &failure) {
        if (failure.code == QLatin1String("INVALID_OTP"))
            throw CodeRefused(failure.message());
        throw;
    }
    QCoro::Task<bool> taking = takeSessionUser();
    if (const bool alive = co_await taking; !alive)
        co_return;
    if (!m_user)
        throw AppError(QStringLiteral("Verification didn't start a session. Try signing in."));
    setPendingEmail({});
}

QCoro::Task<> AuthService::resendCode(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("type"), QStringLiteral("email-verification")}};
    co_await post(sendCodePath, body);
}

QCoro::Task<> AuthService::signInWithGoogle()
{
    QPointer<AuthService> self(this);
    if (m_base.isEmpty())
        throw notConfigured();
    cancelBrowserSignIn();
    QPointer<BrowserSignIn> attempt = new BrowserSignIn(randomState(), this);
    m_webAuthSession = attempt;
    QUrl start = m_base;
    start.setPath(browserStartPath);
    start.setQuery(QUrlQuery{{QStringLiteral("state"), attempt->state}});
    m_openInBrowser(start, [this, attempt] {
        if (!attempt || m_webAuthSession != attempt)
            return; // that attempt has ended already
        m_webAuthSession.clear();
        attempt->browserFailed = true;
        attempt->finish(QUrl());
    });
    std::optional<QUrl> callback; // the opener may have failed before anything could wait
    if (!attempt->browserFailed) {
        BrowserSignIn *const waiting = attempt.get();
        const std::chrono::seconds browserWait(browserSignInTimeoutSeconds);
        callback = co_await qCoro(waiting, &BrowserSignIn::finished, browserWait);
    }
    if (!self)
        co_return;
    if (m_webAuthSession == attempt)
        m_webAuthSession.clear();
    const bool browserFailed = attempt && attempt->browserFailed;
    if (attempt)
        attempt->deleteLater();
    if (browserFailed)
        throw AppError(QStringLiteral("Couldn't open Google sign-in."));
    if (!callback || callback->isEmpty())
        throw SignInCancelled();

    const QUrlQuery query(*callback);
    const QString error = queryValue(query, QStringLiteral("error"));
    if (!error.isEmpty())
        throw AppError(QStringLiteral("Google sign-in failed (%1).").arg(error));
    const QString name = queryValue(query, QStringLiteral("name"));
    const QString token = queryValue(query, QStringLiteral("token"));
    if (name.isEmpty() || token.isEmpty())
        throw AppError(QStringLiteral("No session returned from Google."));

    const QDateTime expires = m_now().addSecs(SessionCookie::defaultLifetimeSeconds);
    if (const auto cookie = SessionCookie::make(name.toUtf8(), token.toUtf8(), expires))
        m_session->cookieJar()->setCookiesFromUrl({*cookie}, m_base);
    else
        qCWarning(lcQuorvella).noquote() << "browser sign-in returned a session cookie that cannot be stored";

    QCoro::Task<bool> taking = takeSessionUser();
    if (const bool alive = co_await taking; !alive)
        co_return;
    if (!m_user)
        throw AppError(QStringLiteral("Google sign-in didn't establish a session."));
}

QCoro::Task<> AuthService::signOut()
{
    QPointer<AuthService> self(this);
    try {
        const QJsonObject noBody;
        co_await post(signOutPath, noBody);
    } catch (const AppError &error) {
        qCInfo(lcQuorvella).noquote() << "sign-out request failed; signing out here anyway:" << error.message();
    }
    if (!self)
        co_return;
    // Dropped here as well as in the keychain, so neither this run nor the next can
    // reuse a session the service may not have ended.
    forgetSessionCookies();
    co_await setUser(std::nullopt);
    if (!self)
        co_return;
    setPendingEmail({});
}

bool AuthService::handleCallback(const QUrl &url)
{
    if (url.scheme() != QLatin1String(callbackScheme)) {
        qCInfo(lcQuorvella).noquote() << "ignored a URL that is not a sign-in callback";
        return false;
    }
    if (!m_webAuthSession) {
        qCInfo(lcQuorvella).noquote() << "ignored a sign-in callback: no browser sign-in is waiting";
        return false;
    }
    // A page or a program that opens a "quorvella:" address of its own, or a callback of an
    // earlier attempt, must not sign the user in to another account.
    if (queryValue(QUrlQuery(url), QStringLiteral("state")) != m_webAuthSession->state) {
        qCWarning(lcQuorvella).noquote() << "ignored a sign-in callback that does not belong to the waiting sign-in";
        return false;
    }
    QPointer<BrowserSignIn> attempt = m_webAuthSession;
    m_webAuthSession.clear();
    attempt->finish(url);
    return true;
}

void AuthService::cancelBrowserSignIn()
{
    if (!m_webAuthSession)
        return;
    QPointer<BrowserSignIn> attempt = m_webAuthSession;
    m_webAuthSession.clear();
    attempt->finish(QUrl());
}

#include "AuthService.moc"
