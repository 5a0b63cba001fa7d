/*
 * Registers the bundled font files with Qt's font database and turns a text style plus a weight
 * into a QFont. font() takes its size from pixelSize(), and the family resolves only once
 * registerFonts() has run.
 */
#include "BrandFont.h"

#include <QFontDatabase>

int Brand::registerFonts()
{
    static const char *const files[] = {
        ":/fonts/hanken-grotesk/HankenGrotesk_400Regular.ttf",
        ":/fonts/hanken-grotesk/HankenGrotesk_500Medium.ttf",
        ":/fonts/hanken-grotesk/HankenGrotesk_600SemiBold.ttf",
        ":/fonts/hanken-grotesk/HankenGrotesk_700Bold.ttf",
        ":/fonts/material-design-icons/materialdesignicons-webfont.ttf",
    };
    int registered = 0;
    for (const char *file : files) {
        // addApplicationFont returns -1 for a file it cannot load, so only files that loaded are
        // counted.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
            ++registered;
    }
    return registered;
}

int Brand::pixelSize(int style)
{
    switch (style) {
    case LargeTitle: return 26;
    case Title: return 22;
    case Title2: return 17;
    case Title3: return 15;
    case Headline: return 13;
    case Subheadline: return 11;
    case Body: return 13;
    case Callout: return 12;
    case Footnote: return 10;
    case Caption: return 10;
    case Caption2: return 9;
    default: return 13;
    }
}

QFont Brand::font(int style, int weight)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize(style));
    // The number passes straight to QFont::Weight: 700 gives QFont::Bold.
    font.setWeight(QFont::Weight(weight));
    return font;
}
