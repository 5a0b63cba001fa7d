#include "FakeAccountService.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Builds a compact JSON answer with the given status; the helpers and endpoint handlers below
// build their bodies through it.
FakeHttpServer::Response json(int status, const QJsonObject &object)
{
    return FakeHttpServer::Response::json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The body used for plain failures is an object with only a "message" field, e.g. message(404,
// "Not found") gives {"message":"Not found"}.
FakeHttpServer::Response message(int status, const QString &text)
{
    return json(status, {{QStringLiteral("message"), text}});
}

} // namespace

// Every request the server receives is answered by handle() on this object.
FakeAccountService::FakeAccountService()
    : server([this](const FakeHttpServer::Request &request) { return handle(request); }, FakeHttpServer::Transport::Tls)
{
    // Makes this process accept the freshly made certificate, so the AuthService under test can
    // reach the server over TLS.
    server.trustInThisProcess();
}

// Unlike the default constructor, this one does not trust the certificate here; clients must trust
// the given identity some other way.
FakeAccountService::FakeAccountService(FakeHttpServer::TlsIdentity identity, quint16 port)
    : server([this](const FakeHttpServer::Request &request) { return handle(request); }, std::move(identity), port)
{
}

QUrl FakeAccountService::base() const
{
    // An unset or empty variable keeps the server's own host; otherwise only the host is replaced,
    // and the scheme and port stay.
    QUrl url = server.baseUrl();
    if (const QString host = qEnvironmentVariable("QUORVELLA_TEST_ACCOUNT_HOST"); !host.isEmpty())
        url.setHost(host);
    return url;
}

QByteArray FakeAccountService::createSession(const QString &email)
{
    // Random, as a real service's tokens: the development service hands them to real clients.
    QByteArray random(24, Qt::Uninitialized);
    // Fills the 24 bytes as six 32-bit words (24 / 4). Base64url without padding then turns them
    // into a 32-character token whose characters need no escaping in a cookie or a query.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const QByteArray token = random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Sessions that can no longer be used are forgotten, so that a long run stays small.
    sessions.removeIf([&](const auto &entry) { return entry.value().revoked || entry.value().expires <= now; });
    // New sessions last seven days, the same span as the Max-Age of 604800 seconds that
    // startSession() sets on a persistent cookie.
    sessions.insert(token, {email, now.addDays(7), false});
    return token;
}

QUrl FakeAccountService::browserCallback(const QUrl &start, const QString &email)
{
    // The callback carries the cookie name, a newly minted token and the start's state as is; a
    // `start` without a state gives an empty value.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), QString::fromLatin1(cookieName));
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(createSession(email)));
    query.addQueryItem(QStringLiteral("state"), QUrlQuery(start).queryItemValue(QStringLiteral("state")));
    QUrl callback(QStringLiteral("quorvella://auth/callback"));
    callback.setQuery(query);
    return callback;
}

QList<FakeHttpServer::Request> FakeAccountService::requestsTo(const QString &path) const
{
    QList<FakeHttpServer::Request> matching;
    // Keeps the server's recording order, so value(0) of the result is the earliest request to the
    // path.
    for (const FakeHttpServer::Request &request : server.requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

const FakeAccountService::Session *FakeAccountService::sessionOf(const FakeHttpServer::Request &request) const
{
    // Pairs are split on ';' and trimmed, so "x=1; <name>=T" yields T. The first session-named
    // pair whose token is known, unrevoked and unexpired wins, and anything else gives null.
    for (const QByteArray &pair : request.header("cookie").split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (!trimmed.startsWith(QByteArray(cookieName) + '='))
            continue;
        const auto it = sessions.constFind(trimmed.mid(qstrlen(cookieName) + 1));
        if (it != sessions.constEnd() && !it->revoked && it->expires > QDateTime::currentDateTimeUtc())
            return &*it;
    }
    return nullptr;
}

QJsonObject FakeAccountService::userJson(const QString &email) const
{
    // operator[] on a const hash gives a default Account for an unknown address, so a session
    // whose address is no longer in `accounts` still yields a user with an empty id and name.
    const Account &account = accounts[email];
    return {{QStringLiteral("id"), account.id},
            {QStringLiteral("email"), email},
            {QStringLiteral("name"), account.name},
            {QStringLiteral("emailVerified"), account.verified}};
}

bool FakeAccountService::sendCode(const QString &email)
{
    // The address's send times are created empty on first use and pruned to the last
    // codeWindowSeconds before counting. With five sends per 600 s, the sixth within ten minutes
    // of the first is refused until that first send ages out.
    QList<QDateTime> &sent = codesSentAt[email];
    const QDateTime now = QDateTime::currentDateTimeUtc();
    sent.removeIf([&](const QDateTime &at) { return at.secsTo(now) >= codeWindowSeconds; });
    if (sent.size() >= maxCodesPerWindow)
        return false;
    sent.append(now);
    // Counts successful sends across all addresses, so tests can check how many codes went out.
    ++codesSent;
    const QString previous = codes.value(email);
    // bounded(900000) gives 0 to 899999, so each code is six digits from 100000 to 999999.
    QString code;
    do // a new code differs from the last one
        code = QString::number(100000 + QRandomGenerator::system()->bounded(900000));
    while (code == previous);
    codes.insert(email, code);
    // A fresh code resets the wrong-guess count, so maxCodeAttempts applies to each code on its
    // own.
    codeAttempts.remove(email);
    // The hook sees the code as the mail would carry it, so a test can enter it without reading
    // `codes`.
    if (onCodeSent)
        onCodeSent(email, code);
    return true;
}

FakeHttpServer::Response FakeAccountService::tooManyRequests() const
{
    FakeHttpServer::Response response = message(429, QStringLiteral("Too many requests. Please try again later."));
    // The hint is the whole window in seconds, 600, and not the time left until the oldest send
    // drops out.
    response.headers.append({"X-Retry-After", QByteArray::number(codeWindowSeconds)});
    return response;
}

FakeHttpServer::Response FakeAccountService::verifyCode(const QString &email, const QJsonValue &otp)
{
    // This check runs before the code is compared, so once the count reaches the limit even the
    // right code is refused with 403 until sendCode() resets the count.
    const int tries = codeAttempts.value(email);
    if (tries >= maxCodeAttempts)
        return json(403, {{QStringLiteral("code"), QStringLiteral("TOO_MANY_ATTEMPTS")},
                          {QStringLiteral("message"), QStringLiteral("Too many attempts. Ask for a new code.")}});
    // No code sent, or none given, is never a match.
    const QString expected = accounts.contains(email) ? codes.value(email) : QString();
    // Unknown addresses and addresses without a code get the same 400 as a wrong guess and add no
    // count. Only guesses against a real code count, and the fifth wrong one also deletes the
    // code; after that, the check above answers 403.
    if (expected.isEmpty() || !otp.isString() || otp.toString() != expected) {
        if (!expected.isEmpty()) {
            codeAttempts.insert(email, tries + 1);
            if (tries + 1 >= maxCodeAttempts)
                codes.remove(email);
        }
        return json(400, {{QStringLiteral("code"), QStringLiteral("INVALID_OTP")}, {QStringLiteral("message"), QStringLiteral("Invalid OTP")}});
    }
    // A correct code works only once and marks the account verified, so later password sign-ins
    // skip the code step. The answer is the same session response that a password sign-in gets.
    codes.remove(email);
    codeAttempts.remove(email);
    accounts[email].verified = true;
    return startSession(email);
}

// The browser sign-in as a page of its own: the start page offers the one account, and its
// link ends on the "quorvella:" callback with a new session and the start's state echoed.
FakeHttpServer::Response FakeAccountService::browserPage(const FakeHttpServer::Request &request)
{
    // A state must be 16 to 128 URL-safe characters, so a missing or empty state is refused before
    // any page is shown.
    static const QRegularExpression stateForm(QStringLiteral("^[A-Za-z0-9_-]{16,128}$"));
    const QString state = request.queryItem(QStringLiteral("state"));
    if (!stateForm.match(state).hasMatch())
        return message(400, QStringLiteral("Invalid state"));
    // The start page only links to the finish path with the same state; the account name is
    // HTML-escaped before it goes into the markup.
    if (request.path == QLatin1String("/api/native/start")) {
        const QString account = browserAccount.toHtmlEscaped();
        const QString page = QStringLiteral("<!doctype html>\n<meta charset=\"utf-8\">\n<title>Quorvella sign-in</title>\n"
                                            "<p>Development account service</p>\n"
                                            "<p><a href=\"/api/native/finish?state=%1\">Continue as %2</a></p>\n")
                                 .arg(state, account);
        return {200, page.toUtf8(), "text/html; charset=utf-8", {}};
    }
    // browserCallback() reads the state from a URL's query, so a URL is built here only to carry
    // it.
    QUrl start;
    start.setQuery(QUrlQuery{{QStringLiteral("state"), state}});
    // The finish path redirects straight to the app's callback with a new session for
    // browserAccount.
    FakeHttpServer::Response response{302, {}, {}, {}};
    response.headers.append({"Location", browserCallback(start, browserAccount).toEncoded()});
    return response;
}

FakeHttpServer::Response FakeAccountService::startSession(const QString &email)
{
    const QByteArray token = createSession(email);
    FakeHttpServer::Response response = json(200, {{QStringLiteral("token"), QString::fromLatin1(token)},
                                                   {QStringLiteral("user"), userJson(email)}});
    QByteArray cookie = QByteArray(cookieName) + '=' + token + "; Path=/; HttpOnly; Secure; SameSite=Lax";
    // Without sessionOnlyCookie, the cookie lives 604800 seconds (seven days, as long as the
    // session); with it, the cookie carries no expiry at all.
    if (!sessionOnlyCookie)
        cookie += "; Max-Age=604800";
    response.headers.append({"Set-Cookie", cookie});
    return response;
}

FakeHttpServer::Response FakeAccountService::handle(const FakeHttpServer::Request &request)
{
    // Forced answers come before every other check and for any method, so a test can make a path
    // fail whatever the request looks like.
    if (const auto it = forced.constFind(request.path); it != forced.constEnd())
        return FakeHttpServer::Response::json(it->status, it->body);

    // The session check answers 401 for a missing, unknown, revoked or expired cookie, and
    // otherwise returns the expiry and the user.
    if (request.method == "GET" && request.path == QLatin1String("/api/auth/get-session")) {
        const Session *session = sessionOf(request);
        if (!session)
            return message(401, QStringLiteral("Unauthorized"));
        return json(200, {{QStringLiteral("session"), QJsonObject{{QStringLiteral("expiresAt"), session->expires.toString(Qt::ISODate)}}},
                          {QStringLiteral("user"), userJson(session->email)}});
    }
    // The browser pages exist only while browserAccount is set; otherwise these GETs fall through
    // to the 404 below.
    if (request.method == "GET" && !browserAccount.isEmpty()
        && (request.path == QLatin1String("/api/native/start") || request.path == QLatin1String("/api/native/finish")))
        return browserPage(request);
    if (request.method != "POST")
        return message(404, QStringLiteral("Not found"));
    // The Origin header must equal base() as text byte for byte, including a host replaced through
    // QUORVELLA_TEST_ACCOUNT_HOST; a missing header compares as empty and is refused.
    if (request.header("origin") != base().toString().toUtf8())
        return message(403, QStringLiteral("Invalid origin"));
    // The comparison is exact, so a content type with a charset parameter is refused with 415.
    if (request.header("content-type") != "application/json")
        return message(415, QStringLiteral("Expected JSON"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return message(400, QStringLiteral("Invalid body"));
    const QJsonObject body = document.object();
    // A missing or non-text email reads as an empty string.
    const QString email = body.value(QStringLiteral("email")).toString();

    if (request.path == QLatin1String("/api/auth/sign-in/email")) {
        const auto account = accounts.constFind(email);
        if (account == accounts.constEnd() || account->password != body.value(QStringLiteral("password")).toString())
            return json(401, {{QStringLiteral("code"), QStringLiteral("INVALID_EMAIL_OR_PASSWORD")},
                              {QStringLiteral("message"), QStringLiteral("Invalid email or password")}});
        // An unverified account gets a new code with each correct password, so repeated sign-ins
        // count against the same per-window cap and get 429 once it is reached.
        if (!account->verified) {
            if (!sendCode(email))
                return tooManyRequests();
            return json(403, {{QStringLiteral("code"), QStringLiteral("EMAIL_NOT_VERIFIED")},
                              {QStringLiteral("message"), QStringLiteral("Email not verified")}});
        }
        return startSession(email);
    }
    if (request.path == QLatin1String("/api/auth/email-otp/send-verification-otp")) {
        if (body.value(QStringLiteral("type")).toString() != QLatin1String("email-verification"))
            return message(400, QStringLiteral("Invalid type"));
        // Unknown addresses also get success, with no code sent, so the answer is the same whether
        // or not an account exists.
        if (accounts.contains(email) && !sendCode(email))
            return tooManyRequests();
        return json(200, {{QStringLiteral("success"), true}});
    }
    if (request.path == QLatin1String("/api/auth/email-otp/verify-email"))
        return verifyCode(email, body.value(QStringLiteral("otp")));
    if (request.path == QLatin1String("/api/auth/sign-out")) {
        // Revokes every known token among the session-named cookies. The answer clears the cookie
        // with Max-Age=0 even when no token matched.
        for (const QByteArray &pair : request.header("cookie").split(';')) {
            const QByteArray trimmed = pair.trimmed();
            if (!trimmed.startsWith(QByteArray(cookieName) + '='))
                continue;
            if (const auto it = sessions.find(trimmed.mid(qstrlen(cookieName) + 1)); it != sessions.end())
                it->revoked = true;
        }
        FakeHttpServer::Response response = json(200, {{QStringLiteral("success"), true}});
        response.headers.append({"Set-Cookie", QByteArray(cookieName) + "=; Path=/; Max-Age=0; Secure"});
        return response;
    }
    return message(404, QStringLiteral("Not found"));
}
