#include "Theme.h"

#include <cstdint>

QList<QColor> Theme::tagPalette()
{
    static const QList<QColor> palette = {
        QColor::fromRgbF(0.486f, 0.227f, 0.929f), QColor::fromRgbF(0.118f, 0.533f, 0.898f),
        QColor::fromRgbF(0, 0.604f, 0.553f),      QColor::fromRgbF(0.298f, 0.639f, 0.29f),
        QColor::fromRgbF(0.792f, 0.561f, 0.094f), QColor::fromRgbF(0.898f, 0.451f, 0.18f),
        QColor::fromRgbF(0.835f, 0.29f, 0.337f),  QColor::fromRgbF(0.91f, 0.275f, 0.596f),
        QColor::fromRgbF(0.404f, 0.353f, 0.792f), QColor::fromRgbF(0.541f, 0.412f, 0.29f),
    };
    return palette;
}

int Theme::tagIndex(const QString &tag)
{
    // Unsigned arithmetic wraps exactly as two's complement does, without undefined behaviour.
    std::uint64_t h = 5381;
    for (const char32_t scalar : tag.toLower().toUcs4())
        h = h * 33 + scalar;
    const auto value = static_cast<std::int64_t>(h);
    // The magnitude of the most negative value does not fit: it is 2^63 itself.
    const std::uint64_t magnitude = value < 0 ? std::uint64_t(0) - h : h;
    return int(magnitude % 10);
}
