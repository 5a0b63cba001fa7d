/*
 * Holds the coach overlay's inputs for QML and derives the spotlight and the card position from
 * them through CoachLayout on every read. Each setter ignores an unchanged value and otherwise
 * emits its own signal plus geometryChanged.
 */
#include "CoachGeometry.h"

#include "CoachLayout.h"

namespace {

std::optional<QRectF> spotFor(bool hasAnchor, const QRectF &anchor, QSizeF container)
{
    // Turns the flag and rectangle pair into the optional CoachLayout expects; the rectangle is
    // ignored while hasAnchor is false.
    return CoachLayout::spotlight(hasAnchor ? std::optional(anchor) : std::nullopt, container);
}

} // namespace

void CoachGeometry::setAnchor(const QRectF &anchor)
{
    if (m_anchor == anchor)
        return;
    m_anchor = anchor;
    Q_EMIT anchorChanged();
    Q_EMIT geometryChanged();
}

void CoachGeometry::setHasAnchor(bool hasAnchor)
{
    if (m_hasAnchor == hasAnchor)
        return;
    m_hasAnchor = hasAnchor;
    Q_EMIT hasAnchorChanged();
    Q_EMIT geometryChanged();
}

void CoachGeometry::setContainer(const QSizeF &container)
{
    if (m_container == container)
        return;
    m_container = container;
    Q_EMIT containerChanged();
    Q_EMIT geometryChanged();
}

void CoachGeometry::setCardHeight(qreal height)
{
    // A fuzzy comparison, so a tiny height jitter does not re-lay the card.
    if (qFuzzyCompare(m_cardHeight, height))
        return;
    m_cardHeight = height;
    Q_EMIT cardHeightChanged();
    Q_EMIT geometryChanged();
}

// An empty rectangle when there is no anchor.
QRectF CoachGeometry::spot() const { return spotFor(m_hasAnchor, m_anchor, m_container).value_or(QRectF()); }

QPointF CoachGeometry::cardOrigin() const
{
    return CoachLayout::captionOrigin(spotFor(m_hasAnchor, m_anchor, m_container), m_container, m_cardHeight);
}

qreal CoachGeometry::cardWidth() { return CoachLayout::cardWidth; }
