#include "Application.h"
#include "AuthService.h"
#include "BrandFont.h"
#include "FieldAccessible.h"
#include "Logging.h"
#include "PrivateFiles.h"
#include "UrlHandOver.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QMessageBox>
#include <QQuickStyle>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)

namespace {

// A second start without a sign-in callback asks the running instance for its window with
// this address; it never reaches the account service.
const QUrl showWindowUrl(QStringLiteral("quorvella:show"));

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

// The browser sign-in's callback address carries the session token, and a process's
// arguments are readable by every local user (/proc/<pid>/cmdline). Copies the arguments into
// memory of our own for Qt, then blanks every callback address in the originals.
std::vector<std::string> takeArguments(int argc, char *argv[])
{
    std::vector<std::string> arguments(argv, argv + argc);
    const std::string prefix = std::string(AuthService::callbackScheme) + ':';
    for (int i = 1; i < argc; ++i)
        if (::strncasecmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            std::memset(argv[i], 0, std::strlen(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    useQuorvellaLogFormat();
    std::vector<std::string> arguments = takeArguments(argc, argv);
    // For the running instance's window, when this start hands over to it.
    const DesktopActivation activation = DesktopActivation::fromEnvironment();
    std::vector<char *> ownArgv;
    for (std::string &argument : arguments)
        ownArgv.push_back(argument.data());
    ownArgv.push_back(nullptr);
    int ownArgc = argc;
    QApplication app(ownArgc, ownArgv.data());
    QApplication::setApplicationName(QStringLiteral("Quorvella"));
    QApplication::setOrganizationName(QStringLiteral("Quorvella"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVELLA_VERSION));
    // Closing every window ends the process only where no tray icon is left (the application
    // decides, after a running recording is saved).
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption selfTest(QStringLiteral("self-test"),
                                      QStringLiteral("Load the interface, then exit (0 when it loaded)."));
    parser.addOption(selfTest);
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A quorvella: sign-in callback."));
    parser.process(app);

    // One instance per user: a later start hands over its sign-in callback, or asks for the
    // running instance's window, and ends before showing anything. The instance lock is held
    // from here to the end of the run.
    const QString socket = parser.isSet(selfTest) ? QString() : UrlHandOver::defaultSocketPath();
    UrlHandOver handOver(socket);
    if (!parser.isSet(selfTest)) {
        if (socket.isEmpty()) {
            // Refused before any window exists: told in a window of its own, not only in the log.
            const QString message =
                QStringLiteral("Quorvella can't start: it keeps its lock in a folder of yours alone, and %1. "
                               "Remove that folder, or make it yours again, then start Quorvella again.")
                    .arg(PrivateFiles::runtimeFolderProblem());
            qCCritical(lcQuorvella).noquote() << message;
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Quorvella can't start"), message, QMessageBox::Ok);
            box.setTextFormat(Qt::PlainText); // a folder's name is not markup
            box.exec();
            return 1;
        }
        if (!handOver.claim()) {
            const QUrl url = UrlHandOver::schemeUrlFromArguments(app.arguments()).value_or(showWindowUrl);
            return UrlHandOver::sendToRunningInstance(url, activation, socket) ? 0 : 1;
        }
        if (!handOver.listen())
            qCWarning(lcQuorvella).noquote() << "cannot take sign-in callbacks from later starts";
    }

    Brand::registerFonts();
    FieldAccessible::install();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    trustBuiltInAuthority();

    Application application;
    if (!application.load())
        return 1;
    QObject::connect(&handOver, &UrlHandOver::urlReceived, &app,
                     [&application](const QUrl &url, const DesktopActivation &activation) {
                         if (url == showWindowUrl)
                             application.bringToFront(activation);
                         else
                             application.handleCallback(url, activation);
                     });

    if (parser.isSet(selfTest))
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    else
        application.showTray();
    return app.exec();
}
