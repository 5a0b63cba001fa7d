/*
 * TourTarget finds its nearest TourSpace ancestor and registers with it. It asks the space to
 * refresh when its step, visibility, geometry or any ancestor's position changes. TourSpace keeps
 * its targets in the order they registered and answers the tour's current step with the frame of
 * the latest visible target for that step. Refreshing only emits currentRectChanged, so the frame
 * is measured when QML reads it.
 */
#include "TourSpace.h"

TourTarget::TourTarget(QQuickItem *parent) : QQuickItem(parent) {}

TourTarget::~TourTarget()
{
    // Unregisters so the space no longer keeps or measures this target.
    if (m_space)
        m_space->remove(this);
}

void TourTarget::setStep(int step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
    // The old and new steps may both be the current one, so the frame is measured again.
    if (m_space)
        m_space->refresh();
}

void TourTarget::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    // A new parent or scene may put the target under a different space, or under none.
    if (change == ItemParentHasChanged || change == ItemSceneChange)
        attach();
    else if (change == ItemVisibleHasChanged && m_space)
        m_space->refresh();
}

void TourTarget::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_space)
        m_space->refresh();
}

void TourTarget::attach()
{
    TourSpace *space = nullptr;
    // Walks upward and stops at the first TourSpace, so nested spaces gather their own targets.
    for (QQuickItem *item = parentItem(); item && !space; item = item->parentItem())
        space = qobject_cast<TourSpace *>(item);
    // Run even when the space stays the same, because a reparent changes the chain of ancestors to
    // follow.
    followAncestors();
    if (space == m_space)
        return;
    // Leave the old space before joining the new one, so no space ever lists a target that has
    // moved elsewhere.
    if (m_space)
        m_space->remove(this);
    m_space = space;
    if (m_space)
        m_space->add(this);
}

void TourTarget::followAncestors()
{
    // Old connections are dropped first; otherwise an earlier parent chain would keep triggering
    // refreshes.
    for (const QMetaObject::Connection &connection : std::as_const(m_ancestorMoves))
        disconnect(connection);
    m_ancestorMoves.clear();
    // The frame in the space is the sum of the positions up to it: their changes suffice.
    for (QQuickItem *item = parentItem(); item && !qobject_cast<TourSpace *>(item); item = item->parentItem()) {
        for (auto moved : {&QQuickItem::xChanged, &QQuickItem::yChanged})
            m_ancestorMoves.append(connect(item, moved, this, [this] {
                if (m_space)
                    m_space->refresh();
            }));
    }
}

void TourSpace::setTour(TourController *tour)
{
    if (tour == m_tour)
        return;
    // Disconnecting the old tour keeps its index changes from refreshing this space.
    if (m_tour)
        disconnect(m_tour, nullptr, this, nullptr);
    m_tour = tour;
    if (m_tour)
        connect(m_tour, &TourController::indexChanged, this, &TourSpace::refresh);
    Q_EMIT tourChanged();
    // Signalled even with no tour, so the frame reads as null.
    refresh();
}

QVariant TourSpace::currentRect() const
{
    if (!m_tour)
        return {};
    const std::optional<QRectF> rect = rectOf(m_tour->currentStep());
    return rect ? QVariant(*rect) : QVariant();
}

std::optional<QRectF> TourSpace::rectOf(int step) const
{
    // Searched from the end, so the most recently gathered target wins.
    for (auto it = m_targets.crbegin(); it != m_targets.crend(); ++it) {
        const TourTarget *target = *it;
        // Destroyed targets leave null pointers, and these are skipped.
        if (target && target->step() == step && target->isVisible())
            return target->mapRectToItem(this, QRectF(0, 0, target->width(), target->height()));
    }
    return std::nullopt;
}

void TourSpace::add(TourTarget *target)
{
    // Removing before appending moves a target that joins again to the end, where it wins ties.
    m_targets.removeAll(target);
    m_targets.append(target);
    refresh();
}

void TourSpace::remove(TourTarget *target)
{
    m_targets.removeAll(target);
    refresh();
}
