#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Where the coach overlay draws its spotlight and puts its caption card. All values are
// in the coordinates of the area the overlay covers (origin at its top-left corner).
namespace CoachLayout {

inline constexpr qreal spotMargin = 4;      // around the anchor's frame
inline constexpr qreal spotInset = 8;       // from the container's edges
inline constexpr qreal spotMaxRightRoom = 80;
inline constexpr qreal spotMaxBottomRoom = 60;
inline constexpr qreal spotMinWidth = 40;
inline constexpr qreal spotMinHeight = 30;
inline constexpr qreal cardWidth = 340;
inline constexpr qreal cardGap = 22;        // between the spotlight and the card
inline constexpr qreal cardInset = 12;      // from the container's edges
inline constexpr qreal besideShare = 0.4;   // spotlights narrower than this share get the card beside them

// The spotlight around `anchor`, kept inside the container and never smaller than
// 40 x 30; absent without an anchor.
std::optional<QRectF> spotlight(const std::optional<QRectF> &anchor, QSizeF container);

// The caption card's top-left corner for a card `cardHeight` high: centred without a
// spotlight; beside a narrow spotlight, else below it (above when there is no room),
// clamped into the container; a card beside the spotlight never covers it.
QPointF captionOrigin(const std::optional<QRectF> &spot, QSizeF container, qreal cardHeight);

} // namespace CoachLayout
