/*
 * Chooses which screen a main window shows from the account service's restoring and signed-in
 * state. screen() is re-signalled whenever either of those changes.
 */
#include "StartupGate.h"

namespace {
// The account is held weakly: if it is gone before the task runs, the task finishes without
// restoring.
QCoro::Task<> runRestore(QPointer<AccountGateway> account)
{
    if (account)
        co_await account->restore();
}
} // namespace

void StartupGate::setApp(AppEnvironment *app)
{
    if (app == m_app)
        return;
    if (m_app && m_app->account())
        disconnect(m_app->account(), nullptr, this, nullptr);
    m_app = app;
    if (AccountGateway *account = m_app ? m_app->account() : nullptr) {
        connect(account, &AccountGateway::isRestoringChanged, this, &StartupGate::screenChanged);
        connect(account, &AccountGateway::userChanged, this, &StartupGate::screenChanged);
    }
    Q_EMIT screenChanged();
}

StartupGate::Screen StartupGate::screen() const
{
    const AccountGateway *account = m_app ? m_app->account() : nullptr;
    // A missing app or account also counts as the splash screen.
    if (!account || account->isRestoring())
        return Splash;
    return account->isSignedIn() ? Home : SignIn;
}

void StartupGate::restore()
{
    // The returned task is not kept; progress is seen only through screenChanged.
    if (m_app)
        runRestore(m_app->account());
}
