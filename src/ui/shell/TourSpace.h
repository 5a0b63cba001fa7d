#pragma once

#include "TourController.h"

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

class TourSpace;

// Marks the view it fills as the anchor of a tour step; the nearest TourSpace among its
// ancestors gathers it. The view's look and layout do not change. Its frame in the space
// follows its own moves and those of its ancestors up to the space (a page that scrolls, a
// card pushed down by the one above it).
class TourTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
public:
    explicit TourTarget(QQuickItem *parent = nullptr);
    ~TourTarget() override;

    int step() const { return m_step; }
    void setStep(int step);

Q_SIGNALS:
    void stepChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void attach();
    void followAncestors();

    int m_step = -1;
    QPointer<TourSpace> m_space;
    QList<QMetaObject::Connection> m_ancestorMoves;
};

// The container whose coordinates the anchors and the coach overlay share (the sidebar and
// the detail pane). It gives the frame of the tour's current step, or null when no visible
// view anchors that step; of two anchors for one step, the one gathered later wins.
class TourSpace : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TourController *tour READ tour WRITE setTour NOTIFY tourChanged)
    Q_PROPERTY(QVariant currentRect READ currentRect NOTIFY currentRectChanged)
public:
    using QQuickItem::QQuickItem;

    TourController *tour() const { return m_tour; }
    void setTour(TourController *tour);
    // A QRectF in this item's coordinates, or null.
    QVariant currentRect() const;
    // The frame of a step's anchor, when one is visible.
    std::optional<QRectF> rectOf(int step) const;

    void add(TourTarget *target);
    void remove(TourTarget *target);
    // An anchor moved, changed or came and went: the current frame is measured again.
    void refresh() { Q_EMIT currentRectChanged(); }

Q_SIGNALS:
    void tourChanged();
    void currentRectChanged();

private:
    QPointer<TourController> m_tour;
    QList<QPointer<TourTarget>> m_targets; // in the order gathered
};
