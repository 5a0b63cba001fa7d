#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

// The coach overlay's geometry for QML: give it the current step's anchor frame (or
// none), the covered area's size and the caption card's measured height; it gives the
// spotlight and the card's top-left corner (see CoachLayout).
class CoachGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QRectF anchor READ anchor WRITE setAnchor NOTIFY inputChanged)
    Q_PROPERTY(bool hasAnchor READ hasAnchor WRITE setHasAnchor NOTIFY inputChanged)
    Q_PROPERTY(QSizeF container READ container WRITE setContainer NOTIFY inputChanged)
    // Measured by the card; 150 until it first reports.
    Q_PROPERTY(qreal cardHeight READ cardHeight WRITE setCardHeight NOTIFY inputChanged)
    Q_PROPERTY(bool hasSpot READ hasSpot NOTIFY geometryChanged)
    Q_PROPERTY(QRectF spot READ spot NOTIFY geometryChanged)
    Q_PROPERTY(qreal cardX READ cardX NOTIFY geometryChanged)
    Q_PROPERTY(qreal cardY READ cardY NOTIFY geometryChanged)
    Q_PROPERTY(qreal cardWidth READ cardWidth CONSTANT)

public:
    using QObject::QObject;

    QRectF anchor() const { return m_anchor; }
    void setAnchor(const QRectF &anchor);
    bool hasAnchor() const { return m_hasAnchor; }
    void setHasAnchor(bool hasAnchor);
    QSizeF container() const { return m_container; }
    void setContainer(const QSizeF &container);
    qreal cardHeight() const { return m_cardHeight; }
    void setCardHeight(qreal height);

    bool hasSpot() const { return m_hasAnchor; }
    QRectF spot() const;
    qreal cardX() const { return cardOrigin().x(); }
    qreal cardY() const { return cardOrigin().y(); }
    static qreal cardWidth();

signals:
    void inputChanged();
    void geometryChanged();

private:
    QPointF cardOrigin() const;
    void changed();

    QRectF m_anchor;
    bool m_hasAnchor = false;
    QSizeF m_container;
    qreal m_cardHeight = 150;
};
