// Plays the second process the browser starts with a callback URL: hands the URL to the
// instance listening on the socket given first, with the activation in its environment; exits 0
// when it was taken and 1 when not.
#include "UrlHandOver.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    const QString socketPath = arguments.takeAt(1);
    const std::optional<QUrl> url = UrlHandOver::schemeUrlFromArguments(arguments);
    return url && UrlHandOver::sendToRunningInstance(*url, DesktopActivation::fromEnvironment(), socketPath) ? 0 : 1;
}
