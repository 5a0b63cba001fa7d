#pragma once

#include "AppError.h"
#include "AuthUser.h"
#include "KeychainQueue.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <exception>
#include <functional>
#include <optional>

class Keychain;
class QNetworkAccessManager;
class QNetworkRequest;
class QSettings;
class BrowserSignIn;

// A browser sign-in that ended without an answer (cancelled, replaced by a newer one, or
// left unanswered too long). Not a failure: the sign-in screen shows nothing for it.
class SignInCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "sign-in cancelled"; }
};

// The account service did not accept an e-mailed code. The message is the service's own
// (for example "Invalid OTP"); the sign-in screen words it itself.
class CodeRefused : public AppError {
public:
    using AppError::AppError;
};

// The client of the product's account service: password sign-in, e-mailed codes, the
// session check at start-up, browser sign-in and sign-out.
//
// The session is a cookie the service sets. It lives in the shared client's cookie jar
// (in memory) and, while a user is signed in, as a copy in the keychain account
// "sessionCookie" so the next start can restore it. The signed-in user is cached in the
// user defaults under "authUser" so the application opens signed in without network.
//
// Main thread only; the keychain is called on a thread of the service's own, one call at a
// time in the order they were made, so a slow or prompting keyring never holds the window,
// nor the service's end for more than a moment.
// The client, the defaults and the keychain are not owned and must outlive the service. Operations throw AppError with a message for the user, or
// SignInCancelled; restore() and signOut() never throw.
class AuthService : public QObject {
    Q_OBJECT
    // An AuthUser, or null while nobody is signed in.
    Q_PROPERTY(QVariant user READ userValue NOTIFY userChanged)
    // True from construction until the first restore() has ended; never raised again.
    Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY isRestoringChanged)
    // The address whose e-mailed code is awaited; empty when none is.
    Q_PROPERTY(QString pendingEmail READ pendingEmail NOTIFY pendingEmailChanged)

public:
    // URL scheme of the browser sign-in callback, registered by the desktop file.
    static constexpr const char *callbackScheme = "quorvella";
    // Keychain account of the session-cookie copy.
    static constexpr const char *cookieKey = "sessionCookie";
    // User-defaults key set while the cookie copy of a signed-out session could not be
    // deleted (a locked keyring): that copy is never restored, and its removal is retried.
    static constexpr const char *staleCookieKey = "sessionCookieRemovalPending";
    // How long the start waits for the keyring's copy of the session before it goes on.
    static constexpr int restoreWaitMs = 3000;
    // How long a browser sign-in waits for its callback before it ends as cancelled.
    static constexpr int browserSignInTimeoutSeconds = 10 * 60;

    // `base` is the account service's HTTPS origin; anything else (empty, another scheme,
    // a path, credentials) leaves the service unconfigured and every request fails with
    // a clear message. Construction reads and writes nothing.
    AuthService(QNetworkAccessManager *session, QSettings *defaults, Keychain *keychain, const QUrl &base,
                QObject *parent = nullptr);
    ~AuthService() override;

    // The account service's origin fixed at build time; empty when the build names none.
    static QUrl configuredBase();
    // `url` as an HTTPS origin ("https://host[:port]"), or empty when it is not one.
    static QUrl originOf(const QUrl &url);

    // The origin in use; empty when the service is not configured.
    QUrl base() const { return m_base; }

    const std::optional<AuthUser> &user() const { return m_user; }
    bool isRestoring() const { return m_isRestoring; }
    QString pendingEmail() const { return m_pendingEmail; }
    // The sign-in screen's Back: stop waiting for a code.
    Q_INVOKABLE void clearPendingEmail();

    // Opens the browser sign-in page and calls `failed`, at once or later, when no browser
    // could show it. Replaceable so a test can play the browser.
    using BrowserOpener = std::function<void(const QUrl &page, std::function<void()> failed)>;
    void setBrowserOpener(BrowserOpener open) { m_openInBrowser = std::move(open); }
    // The clock that dates cookies; replaceable for tests.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Publishes the cached user at once, then asks the service who is signed in: a user
    // re-caches it, nobody signs out locally, a failure keeps the cached user.
    QCoro::Task<> restore();
    // Sends both texts unchanged. A refusal with status 403 (the address is not verified
    // yet) sets pendingEmail to `email`, so the code card opens, and still fails.
    QCoro::Task<> signIn(QString email, QString password);
    // Throws CodeRefused when the service answers that the code is wrong.
    QCoro::Task<> verify(QString email, QString code);
    QCoro::Task<> resendCode(QString email);
    // Opens the service's sign-in page in the user's browser, its address carrying a new
    // random "state", and waits for the "quorvella:" callback handed to handleCallback()
    // that echoes it. A newer call, cancelBrowserSignIn() or the time-out ends the wait with
    // SignInCancelled; a browser that cannot be opened fails it at once.
    QCoro::Task<> signInWithGoogle();
    // Asks the service to end the session, then forgets it here whatever the answer: the
    // user, the cached record, the keychain copy and the session cookie in the jar.
    QCoro::Task<> signOut();

public Q_SLOTS:
    // Takes a "quorvella:" callback URL, at most once per browser sign-in and only while
    // one is waiting with the same "state"; anything else is ignored (and logged without
    // its contents).
    // Returns whether the URL was taken.
    bool handleCallback(const QUrl &url);
    void cancelBrowserSignIn();

Q_SIGNALS:
    void userChanged();
    void isRestoringChanged();
    void pendingEmailChanged();

private:
    QVariant userValue() const;
    QNetworkRequest request(const QString &path) const;
    QCoro::Task<> post(QString path, QJsonObject body);
    QCoro::Task<std::optional<AuthUser>> fetchSession();
    QCoro::Task<> setUser(std::optional<AuthUser> user);
    // Asks the service who is signed in and takes the answer as the user; false when this
    // object was destroyed meanwhile.
    QCoro::Task<bool> takeSessionUser();
    void publishUser(std::optional<AuthUser> user);
    void setPendingEmail(const QString &email);
    QCoro::Task<> snapshotSessionCookie();
    // False when the keyring kept the copy's read waiting (a prompt) past restoreWaitMs: the
    // session is then not checked, so that a copy not read is never taken for no session.
    QCoro::Task<bool> restoreSessionCookieIfMissing();
    void forgetSessionCookies();
    QCoro::Task<> removeSessionCookieCopy();

    QNetworkAccessManager *m_session;
    QSettings *m_defaults;
    QUrl m_base;
    std::optional<AuthUser> m_user;
    bool m_isRestoring = true;
    QString m_pendingEmail;
    QPointer<BrowserSignIn> m_webAuthSession; // the browser sign-in waiting for its callback
    BrowserOpener m_openInBrowser;
    std::function<QDateTime()> m_now;
    KeychainQueue m_keychainQueue;
};
