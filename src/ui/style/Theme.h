#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The shared colours of every screen: fixed sRGB values for the light appearance, which
// the whole interface uses whatever the desktop's theme.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor paper MEMBER paper CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor sunk MEMBER sunk CONSTANT)
    Q_PROPERTY(QColor ink MEMBER ink CONSTANT)
    Q_PROPERTY(QColor muted MEMBER muted CONSTANT)
    Q_PROPERTY(QColor faint MEMBER faint CONSTANT)
    Q_PROPERTY(QColor line MEMBER line CONSTANT)
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor accent2 MEMBER accent2 CONSTANT)
    Q_PROPERTY(QColor accent3 MEMBER accent3 CONSTANT)
    Q_PROPERTY(QColor live MEMBER live CONSTANT)
    // The brand gradient's three evenly spaced stops, leading edge to trailing edge.
    Q_PROPERTY(QList<QColor> brandGradient READ brandGradient CONSTANT)

public:
    using QObject::QObject;

    static inline const QColor paper = QColor::fromRgbF(1, 1, 1);
    static inline const QColor surface = QColor::fromRgbF(1, 1, 1);
    static inline const QColor sunk = QColor::fromRgbF(0.961f, 0.961f, 0.961f);
    static inline const QColor ink = QColor::fromRgbF(0.106f, 0.106f, 0.106f);
    static inline const QColor muted = QColor::fromRgbF(0.334f, 0.334f, 0.334f);
    static inline const QColor faint = QColor::fromRgbF(0.502f, 0.502f, 0.502f);
    static inline const QColor line = QColor::fromRgbF(0.87f, 0.87f, 0.87f);
    static inline const QColor accent = QColor::fromRgbF(0.486f, 0.227f, 0.929f);
    static inline const QColor accent2 = QColor::fromRgbF(0.659f, 0.333f, 0.969f);
    static inline const QColor accent3 = QColor::fromRgbF(0.925f, 0.282f, 0.6f);
    static inline const QColor live = QColor::fromRgbF(0.836f, 0.346f, 0.3f);

    static QList<QColor> brandGradient() { return {accent, accent2, accent3}; }
    static QList<QColor> tagPalette();

    // Index into tagPalette for a tag: djb2 (h = h * 33 + c) over the Unicode code points of
    // the lower-cased text in wrapping 64-bit arithmetic, magnitude modulo 10. The same
    // text gives the same colour whatever its letter case.
    static int tagIndex(const QString &tag);
    Q_INVOKABLE static QColor tagColor(const QString &tag) { return tagPalette().at(tagIndex(tag)); }
};
