#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <limits>

// Where a wrapping row layout puts items of the given sizes: left to right, a new row when
// an item's right edge would pass the width limit (an item that ends exactly at the limit
// stays), never wrapping the first item of a row, so an item wider than the limit sits alone
// and overflows. Rows are `spacing` apart and as tall as their tallest item.
struct FlowPlacement {
    QList<QPointF> positions; // top-left corner of each item, in item order
    QSizeF size;              // the width limit when finite, else one row's x; the rows' height
};
FlowPlacement flowLayout(const QList<QSizeF> &itemSizes, qreal spacing,
                         qreal widthLimit = std::numeric_limits<qreal>::infinity());

// A container that lays its children out with flowLayout at their implicit sizes, within its
// own width (children with no implicit size are left alone). Its implicit width is the one-row width, its implicit height follows the wrapping.
class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit FlowLayout(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

signals:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    qreal m_spacing = 0;
};
