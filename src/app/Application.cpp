/*
 * Builds the application's objects in member order and gives them to the tray, the QML environment
 * and the home page. Every quit path goes through AppQuit. The constructor publishes the motion,
 * environment and home page through their provide calls. It also keeps the tray redrawn from the
 * view model's stateChanged. load() then starts the QML interface.
 */
#include "Application.h"
#include "RendererChoice.h"
#include "WindowRaise.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

// m_defaults must exist before m_config, m_tour and m_auth dereference it. m_services must exist
// before m_home and m_quit take its view model; the header's member order keeps both true.
Application::Application(ApplicationSetup setup)
    : m_defaults(UserDefaults::open()),
      m_config(*m_defaults, m_keychain, setup.documentsFolder),
      m_tour(*m_defaults),
      m_auth(&m_network, m_defaults.get(), &m_keychain, setup.accountBase),
      m_account(m_auth),
      m_services(*m_defaults, m_network, m_keychain, setup.documentsFolder, setup.trackers,
                 setup.productSite),
      m_home(m_services.vm(), HomeDesktop{m_clipboard, m_services.urlOpener()}),
      m_quit(m_services.vm(), [] { QCoreApplication::quit(); }),
      m_tray({
          .setAutoMode = [this](bool on) { vm().setAutoMode(on); },
          .toggleRecording = [this] {
              // A start refused at once (transcription could not be set up) is told in the main
              // window, which the tray's user may not have open.
              const std::optional<QString> before = vm().errorMessage();
              // Comparing with the message from before the toggle tells a new error apart from one
              // already shown. An earlier, unrelated error therefore does not raise the window.
              vm().toggleRecording();
              if (vm().errorMessage() && vm().errorMessage() != before)
                  bringToFront();
          },
          .openMainWindow = [this] { bringToFront(); },
          .quit = [this] { m_quit.request(); },
      })
{
    m_motion.follow(&m_reduceMotion);
    Motion::provide(&m_motion);

    AppEnvironment::Objects objects;
    objects.config = &m_config;
    objects.vm = &vm();
    objects.tour = &m_tour;
    objects.auth = &m_auth;
    objects.account = &m_account;
    objects.defaults = m_defaults.get();
    objects.urlOpener = &m_services.urlOpener();
    objects.clipboard = &m_clipboard;
    objects.keychain = &m_keychain;
    objects.network = &m_network;
    objects.speakerDetection = &m_services.speakers();
    objects.accessibility = &m_services.accessibility();
    objects.fileReveal = &m_fileReveal;
    objects.capture = &m_capture;
    objects.notifications = &m_notifications;
    objects.documentsFolder = setup.documentsFolder;
    // The QML side quits through the same request, so it too waits for a running recording to be
    // saved.
    objects.quit = [this] { m_quit.request(); };
    m_environment = std::make_unique<AppEnvironment>(objects);
    AppEnvironment::provide(m_environment.get());
    HomePage::provide(&m_home);

    // The process outlives its windows only where a tray icon is left to reach it.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &m_quit, &AppQuit::lastWindowClosed);

    AppViewModel &coordinator = vm();
    // A problem from opening the stored defaults reaches the view model as an error, as later
    // write failures do through writeFailed.
    if (const std::optional<QString> problem = m_defaults->openProblem())
        coordinator.reportError(*problem);
    QObject::connect(m_defaults.get(), &UserDefaults::writeFailed, &coordinator, &AppViewModel::reportError);
    QObject::connect(&coordinator, &AppViewModel::stateChanged, &m_tray, [this] { updateTray(); });
    // Called once here because no stateChanged has fired yet for the initial state.
    updateTray();
}

bool Application::load()
{
    preferSoftwareRendererWithoutGpu();
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    // Queued, so exit(1) is delivered once the event loop runs. Called directly before exec, it
    // would do nothing.
    QObject::connect(&m_engine, &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    m_engine.load(QUrl(QStringLiteral("qrc:/Quorvella/Views/Main.qml")));
    return !m_engine.rootObjects().isEmpty();
}

void Application::bringToFront(const DesktopActivation &activation)
{
    for (QObject *root : m_engine.rootObjects()) {
        if (auto *window = qobject_cast<QQuickWindow *>(root))
            raiseWindow(window, activation);
    }
}

void Application::updateTray()
{
    const MeetingContext context = vm().detector()->context();
    // TrayMenu::update returns early when this equals the state already shown, so calling it on
    // every stateChanged redraws only on a visible change.
    m_tray.update({.phase = vm().phase(),
                   .statusText = vm().statusText(),
                   .autoMode = vm().autoMode(),
                   .platform = context.platformText(),
                   .title = context.titleText()});
}
