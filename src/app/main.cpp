#include "AuthService.h"
#include "BrandFont.h"
#include "SecretServiceKeychain.h"
#include "UrlHandOver.h"
#include "UserDefaults.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvella"));
    QGuiApplication::setOrganizationName(QStringLiteral("Quorvella"));
    Brand::registerFonts();

    // A process the browser started with a sign-in callback hands it to the running
    // instance and ends before showing anything.
    const std::optional<QUrl> schemeUrl = UrlHandOver::schemeUrlFromArguments(app.arguments());
    if (schemeUrl && UrlHandOver::sendToRunningInstance(*schemeUrl))
        return 0;

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption selfTest(QStringLiteral("self-test"),
                                      QStringLiteral("Load the interface, then exit (0 when it loaded)."));
    parser.addOption(selfTest);
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A quorvella: sign-in callback."));
    parser.process(app);

    // The long-lived objects, created once and handed to whoever needs them.
    QNetworkAccessManager network; // its default cookie jar keeps the session in memory only
    const std::unique_ptr<QSettings> defaults = UserDefaults::open();
    SecretServiceKeychain keychain;
    AuthService auth(&network, defaults.get(), &keychain, AuthService::configuredBase());

    UrlHandOver handOver;
    if (!parser.isSet(selfTest)) {
        handOver.listen();
        QObject::connect(&handOver, &UrlHandOver::urlReceived, &auth, &AuthService::handleCallback);
    }

    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Quorvella/Views/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    if (parser.isSet(selfTest))
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
