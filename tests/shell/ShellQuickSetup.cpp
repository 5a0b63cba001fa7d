#include "AppConfig.h"
#include "AppEnvironment.h"
#include "FakeAccountGateway.h"
#include "FakeDesktop.h"
#include "MemoryKeychain.h"
#include "Motion.h"
#include "QuickTestSetup.h"
#include "UserDefaults.h"

#include <QQmlContext>
#include <QTemporaryDir>
#include <QtQuickTest>

// The shell's views over the application's objects with fakes; the tests reach the account
// service as `fakeAccount`.
class ShellQuickSetup : public QuickTestSetup {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QuickTestSetup::applicationAvailable();
        defaults = UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
        defaults->setValue(QStringLiteral("hasOnboarded"), true);
        config = std::make_unique<AppConfig>(*defaults, keychain, dir.path());
        tour = std::make_unique<TourController>(*defaults);
        motion.follow(&reduceMotion);
        Motion::provide(&motion);
        AppEnvironment::Objects objects;
        objects.config = config.get();
        objects.tour = tour.get();
        objects.account = &account;
        objects.defaults = defaults.get();
        objects.urlOpener = &opener;
        objects.clipboard = &clipboard;
        environment = std::make_unique<AppEnvironment>(objects);
        AppEnvironment::provide(environment.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fakeAccount"), &account);
    }

private:
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
    MemoryKeychain keychain;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<TourController> tour;
    FakeAccountGateway account;
    FakeUrlOpener opener;
    FakeClipboard clipboard;
    FakeReduceMotion reduceMotion;
    Motion motion;
    std::unique_ptr<AppEnvironment> environment;
};

QUICK_TEST_MAIN_WITH_SETUP(shell_views, ShellQuickSetup)
#include "ShellQuickSetup.moc"
