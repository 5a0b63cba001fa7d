#include "Motion.h"

#include <QJSEngine>
#include <QPointer>

namespace {
QPointer<Motion> shared;
}

void Motion::provide(Motion *instance)
{
    shared = instance;
}

Motion *Motion::create(QQmlEngine *, QJSEngine *)
{
    if (!shared)
        shared = new Motion; // nobody provided one: the default, motion on, kept for the run
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

void Motion::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    m_reduceMotion = on;
    Q_EMIT reduceMotionChanged();
}
