#pragma once

#include "FakeHttpServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>

// The account service on 127.0.0.1 over HTTPS, with real state: accounts, sessions by
// cookie, e-mailed codes and sign-out. It rejects what the service rejects (a wrong
// origin, a body that is not JSON, unknown credentials, a wrong code). `forced` answers
// a path with a fixed status and body instead; `server.stop()` takes it off the network.
class FakeAccountService {
public:
    static constexpr char cookieName[] = "quorvella.session_token";
    // Wrong guesses a code takes before it is void and a new one must be asked for.
    static constexpr int maxCodeAttempts = 5;
    // Codes sent to one address within codeWindowSeconds; more are refused (429), so a new
    // code cannot be asked for each five guesses: 25 guesses in ten minutes at the most.
    static constexpr int maxCodesPerWindow = 5;
    static constexpr int codeWindowSeconds = 600;

    struct Account {
        QString id;
        QString password;
        QString name;
        bool verified = true;
    };
    struct Session {
        QString email;
        QDateTime expires;
        bool revoked = false;
    };
    struct Forced {
        int status;
        QByteArray body;
    };

    // On a port of the system's choosing with a fresh certificate that this process trusts.
    FakeAccountService();
    // With a given identity on a given port, trusted by nobody in particular (the
    // development account service).
    FakeAccountService(FakeHttpServer::TlsIdentity identity, quint16 port);

    // By IP address, or by the name in QUORVELLA_TEST_ACCOUNT_HOST ("localhost"): cookies
    // for a name follow other rules than cookies for an address.
    QUrl base() const;
    // A session for the account as the browser sign-in would make it; returns its token.
    QByteArray createSession(const QString &email);
    // The callback the browser sign-in started at `start` ends on: a new session for the
    // account, with the start address's "state" echoed.
    QUrl browserCallback(const QUrl &start, const QString &email);
    // Requests to `path`, oldest first.
    QList<FakeHttpServer::Request> requestsTo(const QString &path) const;

    FakeHttpServer server;
    QHash<QString, Account> accounts; // by e-mail address
    QHash<QByteArray, Session> sessions; // by token
    QHash<QString, QString> codes; // the last code sent to an address
    QHash<QString, int> codeAttempts; // wrong guesses at that code
    QHash<QString, QList<QDateTime>> codesSentAt; // when codes were sent to an address, within the window
    // The account the browser sign-in page ("/api/native/start") signs in; none: the page
    // is not served.
    QString browserAccount;
    QHash<QString, Forced> forced; // by path
    int codesSent = 0;
    // Sets the session cookie without an expiry, as a browser-session cookie.
    bool sessionOnlyCookie = false;
    // Told each code the service "e-mails".
    std::function<void(const QString &email, const QString &code)> onCodeSent;

private:
    FakeHttpServer::Response handle(const FakeHttpServer::Request &request);
    FakeHttpServer::Response startSession(const QString &email);
    const Session *sessionOf(const FakeHttpServer::Request &request) const;
    QJsonObject userJson(const QString &email) const;
    // False, sending nothing, when the address had its codes for the window.
    bool sendCode(const QString &email);
    FakeHttpServer::Response tooManyRequests() const;
    FakeHttpServer::Response verifyCode(const QString &email, const QJsonValue &otp);
    FakeHttpServer::Response browserPage(const FakeHttpServer::Request &request);
};
