#include "AccountGateway.h"
#include "AppConfig.h"
#include "AppEnvironment.h"
#include "AppServices.h"
#include "AuthService.h"
#include "BrandFont.h"
#include "DesktopServices.h"
#include "HomePage.h"
#include "Motion.h"
#include "SecretServiceKeychain.h"
#include "TourController.h"
#include "TrayMenu.h"
#include "UrlHandOver.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)

namespace {

// A second start without a sign-in callback asks the running instance for its window with
// this address; it never reaches the account service.
const QUrl showWindowUrl(QStringLiteral("quorvella:show"));

void bringToFront(QQmlApplicationEngine &engine)
{
    for (QObject *root : engine.rootObjects()) {
        if (auto *window = qobject_cast<QQuickWindow *>(root)) {
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}

// The account service's own authority, when the build names one; added before any request.
void trustBuiltInAuthority()
{
    const QList<QSslCertificate> authority =
        QSslCertificate::fromPath(QStringLiteral(":/account-service-ca.pem"), QSsl::Pem);
    if (authority.isEmpty())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvella"));
    QApplication::setOrganizationName(QStringLiteral("Quorvella"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVELLA_VERSION));
    // The tray keeps the process alive: closing every window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption selfTest(QStringLiteral("self-test"),
                                      QStringLiteral("Load the interface, then exit (0 when it loaded)."));
    parser.addOption(selfTest);
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A quorvella: sign-in callback."));
    parser.process(app);

    // One instance per user: a later start hands over its sign-in callback, or asks for the
    // running instance's window, and ends before showing anything.
    UrlHandOver handOver;
    if (!parser.isSet(selfTest)) {
        if (!handOver.listen()) {
            const QUrl url = UrlHandOver::schemeUrlFromArguments(app.arguments()).value_or(showWindowUrl);
            return UrlHandOver::sendToRunningInstance(url) ? 0 : 1;
        }
    }

    Brand::registerFonts();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    trustBuiltInAuthority();

    // The long-lived objects, created once and handed to whoever needs them.
    QNetworkAccessManager network; // its default cookie jar keeps the session in memory only
    const std::unique_ptr<QSettings> defaults = UserDefaults::open();
    SecretServiceKeychain keychain;
    AppConfig config(*defaults, keychain, standardDocumentsFolder());
    TourController tour(*defaults);
    AuthService auth(&network, defaults.get(), &keychain, AuthService::configuredBase());
    AuthAccountGateway account(auth);
    AppServices services(*defaults, network, keychain, standardDocumentsFolder(), auth.base());
    AppViewModel &vm = services.vm();
    DesktopUrlOpener urlOpener;
    SystemClipboard clipboard;
    FileManagerReveal fileReveal(urlOpener);
    PulseCaptureAvailability capture;
    DBusNotificationServer notifications;
    PortalReduceMotion reduceMotion;
    Motion motion;
    motion.follow(&reduceMotion);
    Motion::provide(&motion);

    AppEnvironment::Objects objects;
    objects.config = &config;
    objects.vm = &vm;
    objects.tour = &tour;
    objects.auth = &auth;
    objects.account = &account;
    objects.defaults = defaults.get();
    objects.urlOpener = &urlOpener;
    objects.clipboard = &clipboard;
    objects.keychain = &keychain;
    objects.network = &network;
    objects.speakerDetection = &services.speakers();
    objects.accessibility = &services.accessibility();
    objects.fileReveal = &fileReveal;
    objects.capture = &capture;
    objects.notifications = &notifications;
    objects.documentsFolder = standardDocumentsFolder();
    AppEnvironment environment(objects);
    AppEnvironment::provide(&environment);

    // The Home cards; asking for accessibility switches AT-SPI on, on the tree's own thread.
    Accessibility &accessibility = services.accessibility();
    HomePage home(vm, HomeDesktop{clipboard, urlOpener, [&accessibility] {
                      accessibility.post([&accessibility] { accessibility.isTrusted(true); });
                  }});
    HomePage::provide(&home);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Quorvella/Views/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    QObject::connect(&handOver, &UrlHandOver::urlReceived, &app, [&](const QUrl &url) {
        if (url == showWindowUrl)
            bringToFront(engine);
        else
            auth.handleCallback(url);
    });

    TrayMenu tray({
        .setAutoMode = [&vm](bool on) { vm.setAutoMode(on); },
        .toggleRecording = [&vm] { vm.toggleRecording(); },
        .openMainWindow = [&engine] { bringToFront(engine); },
    });
    const auto updateTray = [&] {
        const MeetingContext context = vm.detector()->context();
        tray.update({.phase = MenuStatus::Phase(int(vm.phase())),
                     .statusText = vm.statusText(),
                     .autoMode = vm.autoMode(),
                     .platform = context.platformText(),
                     .title = context.titleText()});
    };
    QObject::connect(&vm, &AppViewModel::phaseChanged, &tray, updateTray);
    QObject::connect(&vm, &AppViewModel::statusTextChanged, &tray, updateTray);
    QObject::connect(&vm, &AppViewModel::autoModeChanged, &tray, updateTray);
    QObject::connect(vm.detector(), &MeetingDetector::contextChanged, &tray, updateTray);
    updateTray();
    if (!parser.isSet(selfTest))
        tray.show();

    if (parser.isSet(selfTest))
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
