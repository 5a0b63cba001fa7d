#pragma once

#include "AppEnvironment.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The sign-in screen: the sign-in card (e-mail and password, browser sign-in, registration
// link) or, while the account service awaits an e-mailed code, the code card. Every action
// runs through one runner that sets `busy`, clears `error`, awaits the account service and
// shows its failure; a cancelled action shows nothing. Success needs nothing here: the
// account service publishes the user and the gate switches to the home window.
class LoginViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppEnvironment *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    // The last failure text; empty while there is none.
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // A browser sign-in waits for the browser to come back; stopWaitingForBrowser() ends it.
    Q_PROPERTY(bool waitsForBrowser READ waitsForBrowser NOTIFY stateChanged)
    Q_PROPERTY(bool showsCodeCard READ showsCodeCard NOTIFY pendingEmailChanged)
    Q_PROPERTY(QString codePrompt READ codePrompt NOTIFY pendingEmailChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY enablingChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY enablingChanged)
    Q_PROPERTY(bool canUseBrowser READ canUseBrowser NOTIFY enablingChanged)
    Q_PROPERTY(QString registrationLinkText READ registrationLinkText NOTIFY appChanged)

public:
    using QObject::QObject;

    AppEnvironment *app() const { return m_app; }
    void setApp(AppEnvironment *app);

    QString email() const { return m_email; }
    void setEmail(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    QString code() const { return m_code; }
    void setCode(const QString &value);
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    bool waitsForBrowser() const { return m_waitsForBrowser; }

    bool showsCodeCard() const;
    QString codePrompt() const;
    // Fields as typed, never trimmed: a password of blanks enables "Sign in".
    bool canSubmit() const { return !m_busy && !m_email.isEmpty() && !m_password.isEmpty(); }
    // At least 4 characters as typed; the service judges the code.
    bool canVerify() const { return !m_busy && m_code.size() >= 4; }
    bool canUseBrowser() const { return !m_busy; }
    // Names the product site, where new accounts are made.
    QString registrationLinkText() const;
    // The product site's "/auth/register" page.
    static QUrl registrationUrl();

    Q_INVOKABLE void submit();
    Q_INVOKABLE void verify();
    Q_INVOKABLE void resend();
    Q_INVOKABLE void signInWithBrowser();
    // The sign-in screen's way out of a browser sign-in that will not come back (the browser
    // closed, the page abandoned): ends it as cancelled, so no error is shown.
    Q_INVOKABLE void stopWaitingForBrowser();
    Q_INVOKABLE void back();
    Q_INVOKABLE void openRegistration();

    // The code with blanks and tabs removed at both ends; line breaks stay.
    static QString trimmedCode(const QString &code);

Q_SIGNALS:
    void appChanged();
    void fieldsChanged();
    void stateChanged();
    void pendingEmailChanged();
    void enablingChanged();

private:
    QString addressForCode() const;
    void run(std::function<QCoro::Task<>(AccountGateway &)> action);
    QCoro::Task<> runTask(QCoro::Task<> task);
    QCoro::Task<> waitForBrowser(QCoro::Task<> task);
    void setBusy(bool busy);
    void setError(const QString &error);

    QPointer<AppEnvironment> m_app;
    QString m_email;
    QString m_password;
    QString m_code;
    QString m_error;
    bool m_busy = false;
    bool m_waitsForBrowser = false;
};
