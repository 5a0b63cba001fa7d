#pragma once

#include "ReduceMotion.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The shared animation curves and the desktop's reduce-motion setting. A curve is given to
// QML as a bezierCurve list (x1, y1, x2, y2, 1, 1) for Easing.BezierSpline, with its
// duration in milliseconds beside it. Looping animations stop while reduceMotion is on.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList easeOut READ easeOut CONSTANT)
    Q_PROPERTY(int easeOutDuration MEMBER easeOutDuration CONSTANT)
    Q_PROPERTY(QVariantList easeInOut READ easeInOut CONSTANT)
    Q_PROPERTY(int easeInOutDuration MEMBER easeInOutDuration CONSTANT)
    Q_PROPERTY(QVariantList press READ press CONSTANT)
    Q_PROPERTY(int pressDuration MEMBER pressDuration CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    static constexpr int easeOutDuration = 220;
    static constexpr int easeInOutDuration = 380;
    static constexpr int pressDuration = 130;

    // No default constructor: Qt 6.4 makes a default-constructible singleton itself and never
    // asks create(), so QML would never see the desktop's setting.
    explicit Motion(QObject *parent);

    // QML's instance is the one the application (or a test) provides before loading views.
    static void provide(Motion *shared);
    static Motion *create(QQmlEngine *, QJSEngine *);

    static QVariantList easeOut() { return {0.23, 1.0, 0.32, 1.0, 1.0, 1.0}; }
    static QVariantList easeInOut() { return {0.77, 0.0, 0.175, 1.0, 1.0, 1.0}; }
    static QVariantList press() { return easeOut(); }

    bool reduceMotion() const { return m_source && m_source->reduceMotion(); }
    // Follows the desktop's setting; without a source, animations stay on.
    void follow(ReduceMotion *source);

Q_SIGNALS:
    void reduceMotionChanged();

private:
    QPointer<ReduceMotion> m_source;
};
