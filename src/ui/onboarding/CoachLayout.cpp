/*
 * Computes the spotlight rectangle and the caption card's corner from the anchor and the container
 * size, using fixed margins.
 */
#include "CoachLayout.h"

#include <algorithm>

namespace CoachLayout {

std::optional<QRectF> spotlight(const std::optional<QRectF> &anchor, QSizeF container)
{
    if (!anchor)
        return std::nullopt;
    const qreal w = container.width();
    const qreal h = container.height();
    const QRectF grown = anchor->adjusted(-spotMargin, -spotMargin, spotMargin, spotMargin);
    // The right-room cap is applied first and the inset last, so the inset wins. Example: a
    // container of 800x600 and an anchor at (780,10,30,20) grow to (776,6,38,28); then x =
    // max(min(776,720),8) = 720, y = 8, width = max(min(38,72),40) = 40 and height = 30.
    const qreal x = std::max(std::min(grown.left(), w - spotMaxRightRoom), spotInset);
    const qreal y = std::max(std::min(grown.top(), h - spotMaxBottomRoom), spotInset);
    // The minimum size wins over the room left to the right and bottom edges.
    const qreal width = std::max(std::min(grown.width(), w - x - spotInset), spotMinWidth);
    const qreal height = std::max(std::min(grown.height(), h - y - spotInset), spotMinHeight);
    return QRectF(x, y, width, height);
}

QPointF captionOrigin(const std::optional<QRectF> &spot, QSizeF container, qreal cardHeight)
{
    const qreal w = container.width();
    const qreal h = container.height();
    if (!spot)
        return {(w - cardWidth) / 2, (h - cardHeight) / 2};

    // Example: that 40-wide spot in an 800-wide container is under 320, so the card goes beside
    // it. Its centre 740 lies in the right half, so the card goes to its left, at 720-22-340 =
    // 358.
    const bool beside = spot->width() < besideShare * w;
    const bool toTheRight = spot->center().x() < w / 2;
    qreal x = 0;
    qreal y = 0;
    if (beside) {
        x = toTheRight ? spot->right() + cardGap : spot->left() - cardGap - cardWidth;
        y = spot->center().y() - cardHeight / 2;
    } else {
        const bool roomBelow = spot->bottom() + cardGap + cardHeight + cardInset <= h;
        y = roomBelow ? spot->bottom() + cardGap : spot->top() - cardGap - cardHeight;
        x = spot->center().x() - cardWidth / 2;
    }
    // The upper bound is applied last, so a container smaller than the card pins it left and up.
    x = std::min(std::max(x, cardInset), w - cardWidth - cardInset);
    y = std::min(std::max(y, cardInset), h - cardHeight - cardInset);
    // Pushes a beside card back off the spotlight after clamping, even if the card then leaves the
    // container.
    if (beside)
        x = toTheRight ? std::max(x, spot->right() + cardGap) : std::min(x, spot->left() - cardGap - cardWidth);
    return {x, y};
}

} // namespace CoachLayout
