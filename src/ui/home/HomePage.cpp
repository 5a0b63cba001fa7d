/*
 * Hands the page given to provide to QML when the engine first creates the Home singleton; a page
 * destroyed before then reads as null, which is fatal.
 */
#include "HomePage.h"

#include "Logging.h"

#include <QJSEngine>
#include <QPointer>

namespace {
QPointer<HomePage> provided;
}

HomePage::HomePage(AppViewModel &vm, HomeDesktop desktop, QObject *parent)
    : QObject(parent),
      m_vm(vm),
      m_record(vm, desktop.clipboard),
      m_transcript(vm),
      m_summary(vm, desktop.urlOpener),
      m_queue(vm, desktop.urlOpener)
{
}

void HomePage::provide(HomePage *page)
{
    provided = page;
}

HomePage *HomePage::create(QQmlEngine *, QJSEngine *)
{
    if (!provided)
        fatalError("the Home page was loaded before the application provided its cards");
    // Without this the engine could take ownership of, and delete, a page the application still
    // holds by value in its cards' owner.
    QJSEngine::setObjectOwnership(provided, QJSEngine::CppOwnership);
    return provided;
}
