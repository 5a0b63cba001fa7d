#include "FakeApp.h"

#include "UserDefaults.h"

FakeApp::FakeApp()
{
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
    objects.urlOpener = &urlOpener;
    objects.clipboard = &clipboard;
    environment = std::make_unique<AppEnvironment>(objects);
    AppEnvironment::provide(environment.get());
}
