#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

class AuthService;

// What the start-up gate and the sign-in screen use of the account service: its published
// state and its sign-in operations. AuthAccountGateway forwards to the real service; tests
// use a fake whose operations they complete by hand. Operations throw AppError with the
// message to show, or SignInCancelled when nothing should be shown.
class AccountGateway : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isRestoring() const = 0;
    virtual bool isSignedIn() const = 0;
    // The address whose e-mailed code is awaited; empty when none is.
    virtual QString pendingEmail() const = 0;
    virtual void clearPendingEmail() = 0;

    virtual QCoro::Task<> restore() = 0;
    virtual QCoro::Task<> signIn(QString email, QString password) = 0;
    virtual QCoro::Task<> verify(QString email, QString code) = 0;
    virtual QCoro::Task<> resendCode(QString email) = 0;
    virtual QCoro::Task<> signInWithGoogle() = 0;
    // Stops waiting for the browser: the browser sign-in ends as cancelled.
    virtual void cancelBrowserSignIn() = 0;

Q_SIGNALS:
    void isRestoringChanged();
    void userChanged();
    void pendingEmailChanged();
};

class AuthAccountGateway final : public AccountGateway {
    Q_OBJECT
public:
    // `auth` must outlive the gateway.
    explicit AuthAccountGateway(AuthService &auth, QObject *parent = nullptr);

    bool isRestoring() const override;
    bool isSignedIn() const override;
    QString pendingEmail() const override;
    void clearPendingEmail() override;
    QCoro::Task<> restore() override;
    QCoro::Task<> signIn(QString email, QString password) override;
    QCoro::Task<> verify(QString email, QString code) override;
    QCoro::Task<> resendCode(QString email) override;
    QCoro::Task<> signInWithGoogle() override;
    void cancelBrowserSignIn() override;

private:
    AuthService &m_auth;
};
