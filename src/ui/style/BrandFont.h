#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The brand typeface, Hanken Grotesk, shipped as TTF files in the program's resources.
// registerFonts() adds them to this process once at start-up; `Brand.font(style, weight)`
// gives every view the family at the pixel size of a text style, so all screens share one
// size scale. Without the family (files missing) Qt falls back to the default font at the
// same size and weight.
class Brand : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The text styles of the size scale.
    enum TextStyle { LargeTitle, Title, Title2, Title3, Headline, Subheadline, Body, Callout, Footnote, Caption, Caption2 };
    Q_ENUM(TextStyle)

    static constexpr const char *family = "Hanken Grotesk";

    using QObject::QObject;

    // Registers the bundled weights of the family for this process; a missing or unreadable
    // file is skipped silently. Returns how many files were registered.
    static int registerFonts();
    // Pixel size of a text style; a value outside the enumeration gets the body size, 13.
    static int pixelSize(int style);
    // The family at a style's size and the given weight (QFont::Weight, as QML's Font.Bold).
    Q_INVOKABLE static QFont font(int style, int weight = QFont::Normal);
};
