#include "FakeApp.h"
#include "HomeFixture.h"
#include "SettingsDesktopFakes.h"
#include "QuickTestSetup.h"

#include <QQmlContext>
#include <QtQuickTest>

// Counts the views' requests to quit the application.
class QuitCounter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count MEMBER count NOTIFY countChanged)
public:
    int count = 0;
Q_SIGNALS:
    void countChanged();
};

// The user defaults of the fakes, for a test that needs a flag the window reads when it opens.
class TestDefaults : public QObject {
    Q_OBJECT
public:
    QSettings *defaults = nullptr;
    Q_INVOKABLE void set(const QString &key, const QVariant &value) { defaults->setValue(key, value); }
};

// The shell's views over the application's objects with fakes; the tests reach the account
// service as `fakeAccount`, the quit requests as `quitCounter` and the user defaults as
// `testDefaults`.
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
        objects.quit = [this] {
            ++quits.count;
            Q_EMIT quits.countChanged();
        };
        environment = std::make_unique<AppEnvironment>(objects);
        AppEnvironment::provide(environment.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fakeAccount"), &app->account);
        engine->rootContext()->setContextProperty(QStringLiteral("quitCounter"), &quits);
        defaults.defaults = app->defaults.get();
        engine->rootContext()->setContextProperty(QStringLiteral("testDefaults"), &defaults);
    }

private:
    std::unique_ptr<FakeApp> app;
    std::unique_ptr<HomeFixture> home;
    SettingsDesktopFakes desktop;
    std::unique_ptr<AppEnvironment> environment;
    QuitCounter quits;
    TestDefaults defaults;
};

QUICK_TEST_MAIN_WITH_SETUP(shell_views, ShellQuickSetup)
#include "ShellQuickSetup.moc"
