/*
 * Places a container's visible children in wrapping rows. The free function flowLayout does the
 * arithmetic, and FlowLayout calls it from updatePolish. A child's size or visibility change, a
 * spacing change and a width change each request a polish, so placement is worked out once before
 * the next frame.
 */
#include "FlowLayout.h"

#include <algorithm>
#include <cmath>

FlowPlacement flowLayout(const QList<QSizeF> &itemSizes, qreal spacing, qreal widthLimit)
{
    FlowPlacement placement;
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    for (const QSizeF &size : itemSizes) {
        // The x > 0 test keeps the first item of a row in place however wide it is. With sizes 40
        // and 60, spacing 8 and limit 100, the second item reaches 48 + 60 = 108, which is over
        // 100, so it starts a new row at y = first row's height + 8.
        if (x > 0 && x + size.width() > widthLimit) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        placement.positions.append(QPointF(x, y));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
    }
    // With no items the height is 0, and the width is the limit, or 0 when the limit is unbounded.
    placement.size = QSizeF(std::isfinite(widthLimit) ? widthLimit : x, y + rowHeight);
    return placement;
}

FlowLayout::FlowLayout(QQuickItem *parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        // A chip's size or visibility changes the rows.
        connect(data.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // This drops every connection from the removed child to this item, including the three
        // made above.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only the width matters here: a change of height alone never reflows the children.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::updatePolish()
{
    QList<QQuickItem *> items;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        // Like the built-in positioners, skip hidden and empty items (a Repeater, for one).
        if (!child->isVisible() || child->implicitWidth() <= 0 || child->implicitHeight() <= 0)
            continue;
        items.append(child);
        sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    }
    // With no width given yet (an unsized item), everything goes on one row.
    const qreal limit = width() > 0 ? width() : std::numeric_limits<qreal>::infinity();
    const FlowPlacement placement = flowLayout(sizes, m_spacing, limit);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setPosition(placement.positions[i]);
        items[i]->setSize(sizes[i]);
    }
    // Implicit width comes from a second, unbounded pass, so it stays the one-row width whatever
    // the current width is.
    setImplicitWidth(flowLayout(sizes, m_spacing).size.width());
    setImplicitHeight(placement.size.height());
}
