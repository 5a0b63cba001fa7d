#include "FakeApp.h"
#include "HomeFixture.h"
#include "SettingsDesktopFakes.h"
#include "QuickTestSetup.h"

#include <QQmlContext>
#include <QtQuickTest>

// The user defaults of the fakes, for a test that needs a flag the window reads when it opens.
class TestDefaults : public QObject {
    Q_OBJECT
public:
    QSettings *defaults = nullptr;
    Q_INVOKABLE void set(const QString &key, const QVariant &value) { defaults->setValue(key, value); }
};

// The shell's views over the application's objects with fakes; the tests reach the account
// service as `fakeAccount` and the user defaults as `testDefaults`.
class ShellQuickSetup : public QuickTestSetup {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QuickTestSetup::applicationAvailable();
        app = std::make_unique<FakeApp>();
        // The home window's cards over a coordinator of fakes.
        home = std::make_unique<HomeFixture>();
        home->vm.configure(home->base.config);
        home->prepareModel();
        HomePage::provide(&home->page);
        AppEnvironment::Objects objects = app->environment->objects();
        objects.vm = &home->vm;
        objects.keychain = &home->base.keychain;
        objects.network = &home->base.network;
        objects.speakerDetection = &desktop.detection;
        objects.accessibility = &desktop.accessibility;
        objects.fileReveal = &desktop.reveal;
        objects.capture = &desktop.capture;
        objects.notifications = &desktop.notifications;
        environment = std::make_unique<AppEnvironment>(objects);
        AppEnvironment::provide(environment.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fakeAccount"), &app->account);
        defaults.defaults = app->defaults.get();
        engine->rootContext()->setContextProperty(QStringLiteral("testDefaults"), &defaults);
    }

private:
    std::unique_ptr<FakeApp> app;
    std::unique_ptr<HomeFixture> home;
    SettingsDesktopFakes desktop;
    std::unique_ptr<AppEnvironment> environment;
    TestDefaults defaults;
};

QUICK_TEST_MAIN_WITH_SETUP(shell_views, ShellQuickSetup)
#include "ShellQuickSetup.moc"
