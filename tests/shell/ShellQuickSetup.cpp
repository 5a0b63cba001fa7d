#include "FakeApp.h"
#include "QuickTestSetup.h"

#include <QQmlContext>
#include <QtQuickTest>

// The shell's views over the application's objects with fakes; the tests reach the account
// service as `fakeAccount`.
class ShellQuickSetup : public QuickTestSetup {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QuickTestSetup::applicationAvailable();
        app = std::make_unique<FakeApp>();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fakeAccount"), &app->account);
    }

private:
    std::unique_ptr<FakeApp> app;
};

QUICK_TEST_MAIN_WITH_SETUP(shell_views, ShellQuickSetup)
#include "ShellQuickSetup.moc"
