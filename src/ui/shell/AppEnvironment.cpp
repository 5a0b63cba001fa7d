/*
 * Hands QML the AppEnvironment that the application registered through provide, as the App
 * singleton.
 */
#include "AppEnvironment.h"

#include "Logging.h"

#include <QJSEngine>

namespace {
QPointer<AppEnvironment> provided;
}

AppEnvironment::AppEnvironment(Objects objects, QObject *parent) : QObject(parent), m_objects(objects) {}

void AppEnvironment::provide(AppEnvironment *environment)
{
    provided = environment;
}

AppEnvironment *AppEnvironment::create(QQmlEngine *, QJSEngine *)
{
    if (!provided)
        fatalError("the views were loaded before the application provided its objects");
    // C++ ownership keeps the QML engine from deleting the shared environment when it lets go of
    // the singleton.
    QJSEngine::setObjectOwnership(provided, QJSEngine::CppOwnership);
    return provided;
}
