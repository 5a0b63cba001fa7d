/*
 * Forwards every AccountGateway call to the AuthService it was given. It returns the service's own
 * tasks, so callers await the real operation and see its exceptions.
 */
#include "AccountGateway.h"

#include "AuthService.h"

AuthAccountGateway::AuthAccountGateway(AuthService &auth, QObject *parent) : AccountGateway(parent), m_auth(auth)
{
    // Relays the service's three change signals, so views bound to the gateway update whenever the
    // service's state changes.
    connect(&auth, &AuthService::isRestoringChanged, this, &AccountGateway::isRestoringChanged);
    connect(&auth, &AuthService::userChanged, this, &AccountGateway::userChanged);
    connect(&auth, &AuthService::pendingEmailChanged, this, &AccountGateway::pendingEmailChanged);
}

bool AuthAccountGateway::isRestoring() const { return m_auth.isRestoring(); }
// Signed in means the service currently holds a user value.
bool AuthAccountGateway::isSignedIn() const { return m_auth.user().has_value(); }
QString AuthAccountGateway::pendingEmail() const { return m_auth.pendingEmail(); }
void AuthAccountGateway::clearPendingEmail() { m_auth.clearPendingEmail(); }
QCoro::Task<> AuthAccountGateway::restore() { return m_auth.restore(); }
QCoro::Task<> AuthAccountGateway::signIn(QString email, QString password) { return m_auth.signIn(email, password); }
QCoro::Task<> AuthAccountGateway::verify(QString email, QString code) { return m_auth.verify(email, code); }
QCoro::Task<> AuthAccountGateway::resendCode(QString email) { return m_auth.resendCode(email); }
QCoro::Task<> AuthAccountGateway::signInWithGoogle() { return m_auth.signInWithGoogle(); }
void AuthAccountGateway::cancelBrowserSignIn() { m_auth.cancelBrowserSignIn(); }
