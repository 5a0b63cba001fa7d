#pragma once

#include "AccountGateway.h"
#include "AppError.h"
#include "AuthService.h"

#include <QCoroSignal>
#include <QList>
#include <QStringList>
#include <memory>

// One waiting operation of FakeAccountGateway.
class FakeAccountCall : public QObject {
    Q_OBJECT
public:
    QString error;
    bool cancelled = false;
    bool codeRefused = false;
Q_SIGNALS:
    void settled();
};

// An account service whose operations wait until the test settles them: finish() lets the
// oldest waiting call succeed, fail() makes it throw the message, cancel() ends it as a
// cancelled browser sign-in. `calls` records each operation with its arguments.
class FakeAccountGateway final : public AccountGateway {
    Q_OBJECT
public:
    struct Call {
        QString operation;
        QStringList arguments;
    };

    bool isRestoring() const override { return restoring; }
    bool isSignedIn() const override { return signedIn; }
    QString pendingEmail() const override { return pending; }
    void clearPendingEmail() override { setPendingEmail({}); }

    QCoro::Task<> restore() override { return wait({QStringLiteral("restore"), {}}); }
    QCoro::Task<> signIn(QString email, QString password) override
    {
        return wait({QStringLiteral("signIn"), {email, password}});
    }
    QCoro::Task<> verify(QString email, QString code) override { return wait({QStringLiteral("verify"), {email, code}}); }
    QCoro::Task<> resendCode(QString email) override { return wait({QStringLiteral("resendCode"), {email}}); }
    QCoro::Task<> signInWithGoogle() override { return wait({QStringLiteral("signInWithGoogle"), {}}); }
    // As the service does: the waiting browser sign-in ends as cancelled.
    void cancelBrowserSignIn() override
    {
        calls.append({QStringLiteral("cancelBrowserSignIn"), {}});
        cancel();
    }

    // For Qt Quick tests.
    Q_INVOKABLE QString lastOperation() const { return calls.isEmpty() ? QString() : calls.last().operation; }
    Q_INVOKABLE QStringList lastArguments() const { return calls.isEmpty() ? QStringList() : calls.last().arguments; }

    Q_INVOKABLE void setPendingEmail(const QString &email)
    {
        pending = email;
        Q_EMIT pendingEmailChanged();
    }
    void setRestoring(bool on)
    {
        restoring = on;
        Q_EMIT isRestoringChanged();
    }
    Q_INVOKABLE void setSignedIn(bool on)
    {
        signedIn = on;
        Q_EMIT userChanged();
    }

    Q_INVOKABLE void finish() { settle({}, false); }
    Q_INVOKABLE void fail(const QString &message) { settle(message, false); }
    // As the service refuses a wrong e-mailed code.
    void refuseCode() { settle(QStringLiteral("Invalid OTP"), false, true); }
    void cancel() { settle({}, true); }
    Q_INVOKABLE int waiting() const { return int(m_waiting.size()); }

    QList<Call> calls;
    bool restoring = false;
    bool signedIn = false;
    QString pending;

private:
    QCoro::Task<> wait(Call call)
    {
        calls.append(call);
        auto slot = std::make_shared<FakeAccountCall>();
        m_waiting.append(slot);
        FakeAccountCall *const settling = slot.get();
        co_await qCoro(settling, &FakeAccountCall::settled);
        if (slot->cancelled)
            throw SignInCancelled();
        if (slot->codeRefused)
            throw CodeRefused(slot->error);
        if (!slot->error.isEmpty())
            throw AppError(slot->error);
    }

    void settle(const QString &error, bool cancelled, bool codeRefused = false)
    {
        if (m_waiting.isEmpty())
            return;
        const std::shared_ptr<FakeAccountCall> slot = m_waiting.takeFirst();
        slot->error = error;
        slot->cancelled = cancelled;
        slot->codeRefused = codeRefused;
        Q_EMIT slot->settled();
    }

    QList<std::shared_ptr<FakeAccountCall>> m_waiting;
};
