#pragma once

#include <QObject>

// The desktop's wish for fewer animations. Looping animations stop while `reduceMotion` is true.
class ReduceMotion : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
public:
    using QObject::QObject;
    virtual bool reduceMotion() const = 0;

signals:
    void reduceMotionChanged();
};
