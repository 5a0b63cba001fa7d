#include "AppEnvironment.h"
#include "AuthService.h"
#include "CoordinatorFakes.h"
#include "QuickTestSetup.h"
#include "SettingsDesktopFakes.h"
#include "TourController.h"

#include <QtQuickTest>
#include <memory>

// The application's objects over fakes for the settings, setup, checklist and tour views:
// a coordinator with fake services, settings over a keychain in memory, a tour controller,
// and desktop seams that record what they were asked.
class SettingsQuickSetup : public QuickTestSetup {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QuickTestSetup::applicationAvailable();
        m_objects = std::make_unique<Objects>();
        AppEnvironment::provide(&m_objects->environment);
    }
    void qmlEngineAvailable(QQmlEngine *engine) { QuickTestSetup::qmlEngineAvailable(engine); }
    void cleanupTestCase() { m_objects.reset(); }

private:
    struct Objects {
        CoordinatorFixture coordinator;
        AuthService auth{&coordinator.network, &coordinator.defaults, &coordinator.keychain, QUrl()};
        TourController tour{coordinator.defaults};
        FakeUrlOpener opener;
        FakeClipboard clipboard;
        SettingsDesktopFakes desktop;
        AppEnvironment environment{AppEnvironment::Objects{
            .config = &coordinator.config,
            .vm = &coordinator.vm,
            .tour = &tour,
            .auth = &auth,
            .defaults = &coordinator.defaults,
            .urlOpener = &opener,
            .clipboard = &clipboard,
            .keychain = &coordinator.keychain,
            .network = &coordinator.network,
            .speakerDetection = &desktop.detection,
            .accessibility = &desktop.accessibility,
            .fileReveal = &desktop.reveal,
            .capture = &desktop.capture,
            .notifications = &desktop.notifications,
            .documentsFolder = coordinator.dir.path(),
            .quit = {}}};
    };
    std::unique_ptr<Objects> m_objects;
};

QUICK_TEST_MAIN_WITH_SETUP(settings_views, SettingsQuickSetup)
#include "SettingsQuickSetup.moc"
