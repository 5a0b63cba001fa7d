/*
 * Holds the sign-in screen's fields, flags and actions for QML. Field setters store the value and
 * signal both the field change and the enabling change. Each action checks its enabling predicate
 * and passes a lambda to run(), which finds the account gateway, sets busy and clears the error.
 * runTask() then awaits the task, turns any failure into error text and clears busy. A browser
 * sign-in is also wrapped by waitForBrowser(), which raises waitsForBrowser for as long as the
 * task runs.
 */
#include "LoginViewModel.h"

#include "AppError.h"
#include "UpdateChecker.h"
#include "UrlOpener.h"

#include <QDebug>
#include <QScopeGuard>

void LoginViewModel::setApp(AppEnvironment *app)
{
    if (app == m_app)
        return;
    // Detach from the old account first, so its pendingEmailChanged can no longer reach this
    // screen after the switch.
    if (m_app && m_app->account())
        disconnect(m_app->account(), nullptr, this, nullptr);
    m_app = app;
    // Forwarded so showsCodeCard and codePrompt are read again whenever the account's pending
    // address changes.
    if (AccountGateway *account = m_app ? m_app->account() : nullptr)
        connect(account, &AccountGateway::pendingEmailChanged, this, &LoginViewModel::pendingEmailChanged);
    Q_EMIT appChanged();
    // Emitted even with no account, because the new app may have a different pending address or
    // none at all.
    Q_EMIT pendingEmailChanged();
}

void LoginViewModel::setEmail(const QString &value)
{
    if (value == m_email)
        return;
    m_email = value;
    // canSubmit and canVerify read these fields, so the buttons' enabling must be read again too.
    Q_EMIT fieldsChanged();
    Q_EMIT enablingChanged();
}

void LoginViewModel::setPassword(const QString &value)
{
    if (value == m_password)
        return;
    m_password = value;
    Q_EMIT fieldsChanged();
    Q_EMIT enablingChanged();
}

void LoginViewModel::setCode(const QString &value)
{
    if (value == m_code)
        return;
    m_code = value;
    Q_EMIT fieldsChanged();
    Q_EMIT enablingChanged();
}

bool LoginViewModel::showsCodeCard() const
{
    // With no app or no account this is false, and the sign-in card shows.
    return m_app && m_app->account() && !m_app->account()->pendingEmail().isEmpty();
}

QString LoginViewModel::codePrompt() const
{
    const QString pending = m_app && m_app->account() ? m_app->account()->pendingEmail() : QString();
    return tr("Enter the 6-digit code we sent to %1.").arg(pending.isEmpty() ? tr("your inbox") : pending);
}

QString LoginViewModel::registrationLinkText() const
{
    // Only the host of the configured site is appended, without its scheme or path.
    return tr("No account? Create one on ") + UpdateChecker::configuredSite().host();
}

QUrl LoginViewModel::registrationUrl()
{
    QUrl page = UpdateChecker::configuredSite();
    // Replaces any path the configured site carries; its scheme, host and port stay.
    page.setPath(QStringLiteral("/auth/register"));
    return page;
}

QString LoginViewModel::trimmedCode(const QString &code)
{
    qsizetype start = 0;
    qsizetype end = code.size();
    // Only spaces and tabs count as blank: "  12 34\t" becomes "12 34", keeping the inner space,
    // and an all-blank code becomes empty.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(code.at(start)))
        ++start;
    while (end > start && blank(code.at(end - 1)))
        --end;
    return code.mid(start, end - start);
}

QString LoginViewModel::addressForCode() const
{
    const QString pending = m_app && m_app->account() ? m_app->account()->pendingEmail() : QString();
    // Before the service records a pending address, the code goes to the address typed in the
    // form.
    return pending.isEmpty() ? m_email : pending;
}

void LoginViewModel::submit()
{
    if (!canSubmit())
        return;
    // The lambda captures copies, so edits to the fields during the await do not change the
    // request already sent.
    run([email = m_email, password = m_password](AccountGateway &account) { return account.signIn(email, password); });
}

void LoginViewModel::verify()
{
    if (!canVerify())
        return;
    // The trimming happens only here. canVerify counts the untrimmed text, so "  12  " (6
    // characters) enables Verify but sends "12".
    run([email = addressForCode(), code = trimmedCode(m_code)](AccountGateway &account) {
        return account.verify(email, code);
    });
}

void LoginViewModel::resend()
{
    // No enabling check here, but run() still needs an account and raises busy.
    run([email = addressForCode()](AccountGateway &account) { return account.resendCode(email); });
}

void LoginViewModel::signInWithBrowser()
{
    if (!canUseBrowser())
        return;
    // waitForBrowser covers only the waitsForBrowser flag; busy and errors still go through
    // runTask.
    run([this](AccountGateway &account) { return waitForBrowser(account.signInWithGoogle()); });
}

QCoro::Task<> LoginViewModel::waitForBrowser(QCoro::Task<> task)
{
    // The screen may be destroyed while the task is suspended, and the guard below must not touch
    // it then.
    QPointer<LoginViewModel> self(this);
    m_waitsForBrowser = true;
    Q_EMIT stateChanged();
    // The guard clears the flag on a normal end and when the task throws. The exception then goes
    // on to runTask, which reports it.
    const auto done = qScopeGuard([self] {
        if (!self)
            return;
        self->m_waitsForBrowser = false;
        Q_EMIT self->stateChanged();
    });
    co_await std::move(task);
}

void LoginViewModel::stopWaitingForBrowser()
{
    // Does nothing unless a browser sign-in is waiting. A SignInCancelled ending leaves the error
    // empty in runTask.
    if (m_waitsForBrowser && m_app && m_app->account())
        m_app->account()->cancelBrowserSignIn();
}

void LoginViewModel::back()
{
    // Clearing the pending address turns showsCodeCard false through the forwarded signal, which
    // brings back the sign-in card.
    if (m_app && m_app->account())
        m_app->account()->clearPendingEmail();
    setError({});
}

void LoginViewModel::openRegistration()
{
    if (m_app && m_app->urlOpener())
        m_app->urlOpener()->open(registrationUrl());
}

void LoginViewModel::run(std::function<QCoro::Task<>(AccountGateway &)> action)
{
    AccountGateway *account = m_app ? m_app->account() : nullptr;
    // With no account nothing happens: busy and error stay as they were.
    if (!account)
        return;
    // Busy is raised before the action starts, so submit, verify and browser sign-in are refused
    // until runTask clears it.
    setBusy(true);
    setError({});
    runTask(action(*account));
}

QCoro::Task<> LoginViewModel::runTask(QCoro::Task<> task)
{
    QPointer<LoginViewModel> self(this);
    QString failure;
    try {
        co_await std::move(task);
    } catch (const SignInCancelled &) {
    } catch (const CodeRefused &) {
        failure = self ? self->codePrompt() : QString();
    } catch (const AppError &error) {
        // Checked before std::exception, so the service's own message is shown when it provides
        // one.
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return; // the screen went away meanwhile
    // An empty failure leaves the error empty, as run() already cleared it.
    if (!failure.isEmpty())
        setError(failure);
    setBusy(false);
}

void LoginViewModel::setBusy(bool busy)
{
    // Equal values emit nothing, so repeated calls do not make QML re-read the bindings.
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT stateChanged();
    Q_EMIT enablingChanged();
}

void LoginViewModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT stateChanged();
}
