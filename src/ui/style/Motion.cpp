/*
 * Keeps the single instance QML receives: provide() stores it, create() hands it out or makes a
 * default, and follow() relays a source's changes.
 */
#include "Motion.h"

#include <QJSEngine>
#include <QPointer>

namespace {
QPointer<Motion> shared;
}

Motion::Motion(QObject *parent) : QObject(parent) {}

void Motion::provide(Motion *instance)
{
    shared = instance;
}

Motion *Motion::create(QQmlEngine *, QJSEngine *)
{
    if (!shared)
        shared = new Motion(nullptr); // nobody provided one: the default, motion on, kept for the run
    // C++ ownership keeps the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

void Motion::follow(ReduceMotion *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &ReduceMotion::reduceMotionChanged, this, &Motion::reduceMotionChanged);
    // Emits on every switch, since a new source may change reduceMotion().
    Q_EMIT reduceMotionChanged();
}
