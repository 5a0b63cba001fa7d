/*
 * Defines the pictures of the settings window, the settings page inside the home window, the
 * first-run setup steps, the checklist and the tour. Each setup function calls settingsScene,
 * which drops the previous SettingsScene and builds a new one. That scene holds a coordinator over
 * fakes, an AuthService restored from a cached user, a tour controller, desktop fakes, and an
 * AppEnvironment built from these plus the shell scene's account, URL opener and clipboard. After
 * loading, steps reach it through `current` and the view's children by type or object name. So
 * settingsScene must have run in the setup step, since the after steps dereference current.
 */
#include "AuthService.h"
#include "CoordinatorFakes.h"
#include "GettingStartedChecklist.h"
#include "HomeWindowModel.h"
#include "Scene.h"
#include "SettingsDesktopFakes.h"
#include "SettingsForm.h"
#include "SetupFlow.h"
#include "TrackerConnections.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// What the settings form and first-run setup need beyond the shell's scene: a coordinator
// over fakes, a signed-in account and the desktop checks. One per picture.
struct SettingsScene {
    explicit SettingsScene(Scene &scene)
    {
        // The defaults are seeded before restore() runs. QCoro::waitFor blocks until it finishes,
        // so the constructor returns with auth already restored.
        coordinator.defaults.setValue(QStringLiteral("hasOnboarded"), true);
        coordinator.defaults.setValue(QLatin1String(AuthUser::cacheKey),
                                      QStringLiteral(R"({"id":"u1","email":"ada@example.com","name":"Ada Lovelace"})"));
        QCoro::waitFor(auth.restore());
        // The tour controller is made after the defaults are seeded, over the same defaults.
        tour = std::make_unique<TourController>(coordinator.defaults);
        AppEnvironment::Objects objects;
        objects.config = &coordinator.config;
        objects.vm = &coordinator.vm;
        objects.tour = tour.get();
        objects.auth = &auth;
        objects.account = &scene.account;
        objects.defaults = &coordinator.defaults;
        objects.urlOpener = &scene.urlOpener;
        objects.clipboard = &scene.clipboard;
        objects.keychain = &coordinator.keychain;
        objects.network = &coordinator.network;
        // documentsFolder is set after standIn, so it is the fixture's directory whatever standIn
        // filled in.
        desktop.standIn(objects);
        objects.documentsFolder = coordinator.dir.path();
        environment = std::make_unique<AppEnvironment>(objects);
        AppEnvironment::provide(environment.get());
    }

    // Members are built in declaration order, so coordinator exists before auth's initializer
    // takes its network, defaults and keychain. They are destroyed in reverse order, so the
    // environment goes first.
    CoordinatorFixture coordinator;
    // auth is given an empty base URL.
    AuthService auth{&coordinator.network, &coordinator.defaults, &coordinator.keychain, QUrl()};
    std::unique_ptr<TourController> tour;
    SettingsDesktopFakes desktop;
    std::unique_ptr<AppEnvironment> environment;
};

// The scene of the picture being taken; the next picture replaces it after the last one's
// view is gone.
std::unique_ptr<SettingsScene> current;

SettingsScene &settingsScene(Scene &scene)
{
    // The old scene, and the environment it provided, is destroyed before the new one is built.
    current.reset();
    current = std::make_unique<SettingsScene>(scene);
    return *current;
}

template <typename T>
T &child(QQuickItem &view)
{
    // Returns the first child of type T; the picture's view must contain one.
    return *view.findChild<T *>();
}

// Scrolls the settings form so that the item named `name` is near the top.
void scrollTo(QQuickItem &view, const char *name)
{
    auto *scroll = view.findChild<QQuickItem *>(QStringLiteral("settingsScroll"));
    auto *item = view.findChild<QQuickItem *>(QLatin1String(name));
    // Leaves the scroll position alone if either item is not found.
    if (!scroll || !item)
        return;
    QObject *flickable = scroll->property("contentItem").value<QObject *>();
    auto *content = flickable->property("contentItem").value<QQuickItem *>();
    // Maps the item's origin into the flickable's content and scrolls to 30 px above it, clamped
    // at 0. An item at y 500 gives contentY 470; one at y 10 gives 0.
    flickable->setProperty("contentY", std::max(0.0, item->mapToItem(content, QPointF()).y() - 30));
}

// An item the window's overlay holds (a panel's), found down the item tree.
QQuickItem *overlayItem(QQuickItem &view, const QString &name, QQuickItem *from = nullptr)
{
    // With no starting item, the search begins at the window's content item, above the view, so
    // overlay panels are included.
    QQuickItem *item = from ? from : view.window()->contentItem();
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = overlayItem(view, name, child))
            return found;
    return nullptr;
}

const QString settingsWindow = QStringLiteral("import Quorvella.Views\nSettingsView {}\n");
const QString setupCard = QStringLiteral("import Quorvella.Views\nOnboardingView {}\n");
const QString root = QStringLiteral("import Quorvella.Views\nRootView {}\n");

// Names run "setup-1-welcome" and so on. The desktop fakes report the microphone as false, and
// after loading the flow is advanced by `step`.
Shot setupStep(const QString &name, int step)
{
    return {QStringLiteral("setup-") + name, setupCard,
            [](Scene &scene) { settingsScene(scene).desktop.capture.microphone = false; },
            [step](Scene &, QQuickItem &view) { child<SetupFlow>(view).advance(step); }};
}

Shot tourStep(int index)
{
    // Indices 0 to 6 give names "tour-step-1" to "tour-step-7". The account is signed in before
    // the scene is built, and after loading the tour is started and then set to the index.
    return {QStringLiteral("tour-step-%1").arg(index + 1), root,
            [](Scene &scene) {
                scene.account.signedIn = true;
                settingsScene(scene);
            },
            [index](Scene &, QQuickItem &) {
                current->tour->start();
                current->tour->setIndex(index);
            }};
}

} // namespace

QList<Shot> settingsShots()
{
    // Settings-window pictures use 480×440; root-view pictures keep Shot's default size.
    const QSize windowSize(480, 440);
    QList<Shot> shots{
        {QStringLiteral("settings-window"), settingsWindow, [](Scene &scene) { settingsScene(scene); }, {}, windowSize},
        {QStringLiteral("settings-window-edited"), settingsWindow, [](Scene &scene) { settingsScene(scene); },
         [](Scene &, QQuickItem &view) {
             // The accuracy is changed after loading, and the form is scrolled to the matching
             // option.
             current->coordinator.config.setAccuracyLevel(QStringLiteral("fastest"));
             scrollTo(view, "accuracy_fastest");
         },
         windowSize},
        {QStringLiteral("settings-window-saved"), settingsWindow, [](Scene &scene) { settingsScene(scene); },
         [](Scene &, QQuickItem &view) {
             current->coordinator.config.setAccuracyLevel(QStringLiteral("balanced"));
             // The changed accuracy is saved through the form.
             child<SettingsForm>(view).save();
         },
         windowSize},
        {QStringLiteral("settings-window-trackers"), settingsWindow, [](Scene &scene) { settingsScene(scene); },
         [](Scene &, QQuickItem &view) {
             // Trello is chosen, and the form is scrolled to the Linear key field.
             child<TrackerConnections>(view).setTracker(QStringLiteral("trello"));
             scrollTo(view, "linearKeyField");
         },
         windowSize},
        {QStringLiteral("settings-window-folder-panel"), settingsWindow, [](Scene &scene) { settingsScene(scene); },
         [](Scene &, QQuickItem &view) {
             const QString folder = current->coordinator.config.transcriptsFolderPath();
             // Two subfolders in the transcripts folder give the folder panel entries to list.
             QDir(folder).mkpath(QStringLiteral("Archive"));
             QDir(folder).mkpath(QStringLiteral("Clients"));
             auto *row = view.findChild<QQuickItem *>(QStringLiteral("transcriptsRow"));
             QMetaObject::invokeMethod(row->findChild<QQuickItem *>(QStringLiteral("chooseButton")), "clicked");
             QTest::qWait(300); // the folder list is read on a thread of its own
             // The Archive entry is found in the overlay after the wait and clicked if present.
             if (QQuickItem *entry = overlayItem(view, QStringLiteral("entry:Archive")))
                 QMetaObject::invokeMethod(entry, "clicked");
         },
         windowSize},
        {QStringLiteral("settings-window-about"), settingsWindow, [](Scene &scene) { settingsScene(scene); },
         [](Scene &, QQuickItem &view) {
             // The provider is set to Anthropic before the update check, and the form scrolls to
             // the provider picker.
             current->coordinator.config.setSummarizerProvider(SummarizerProvider::anthropic);
             child<SettingsForm>(view).checkForUpdates();
             scrollTo(view, "providerPicker");
         },
         windowSize},
        {QStringLiteral("home-settings"), root,
         [](Scene &scene) {
             scene.account.signedIn = true;
             settingsScene(scene);
         },
         [](Scene &, QQuickItem &view) { child<HomeWindowModel>(view).navigate(HomeWindowModel::Settings); }},
        {QStringLiteral("home-settings-unsaved"), root,
         [](Scene &scene) {
             scene.account.signedIn = true;
             settingsScene(scene);
         },
         [](Scene &, QQuickItem &view) {
             auto &shell = child<HomeWindowModel>(view);
             shell.navigate(HomeWindowModel::Settings);
             // The settings page gets 50 ms before the language is changed. Navigating to Meetings
             // then happens with that change not saved.
             QTest::qWait(50);
             current->coordinator.config.setUserLanguage(QStringLiteral("de"));
             shell.navigate(HomeWindowModel::Meetings);
         }},
        setupStep(QStringLiteral("1-welcome"), 0),
        setupStep(QStringLiteral("2-checks"), 1),
        setupStep(QStringLiteral("3-language"), 2),
        setupStep(QStringLiteral("4-folder"), 3),
        setupStep(QStringLiteral("5-model"), 4),
        setupStep(QStringLiteral("6-done"), 5),
        {QStringLiteral("checklist"), root,
         [](Scene &scene) {
             scene.account.signedIn = true;
             SettingsScene &settings = settingsScene(scene);
             // Both flags are set before the checklist is toggled open.
             settings.coordinator.defaults.setValue(QStringLiteral("hasSeenTour"), true);
             settings.coordinator.defaults.setValue(QStringLiteral("didExplore"), true);
         },
         [](Scene &, QQuickItem &view) { child<GettingStartedChecklist>(view).toggle(); }},
    };
    // Seven tour pictures, indices 0 to 6, appended after the fixed list.
    for (int index = 0; index < 7; ++index)
        shots.append(tourStep(index));
    return shots;
}
