/*
 * Keeps a list model of tag chips in step with the tag list last asked for, changing rows one at a
 * time instead of resetting. setTags stores the wanted list, and showWanted walks it against the
 * shown rows, removing, keeping and inserting. A wanted list that reorders tags already shown
 * falls back to a full reset. Inserts are capped per pass, and a zero-delay timer runs further
 * passes until the rows match. Selection is held apart as a set, and only rows whose selection
 * flipped are reported.
 */
#include "TagFilterModel.h"

#include <QTimer>

int TagFilterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tags.size());
}

QVariant TagFilterModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString &tag = m_tags.at(index.row());
    switch (role) {
    case TagRole:
        return tag;
    case SelectedRole:
        return m_selected.contains(tag);
    }
    return {};
}

QHash<int, QByteArray> TagFilterModel::roleNames() const
{
    return {{TagRole, "tagName"}, {SelectedRole, "tagSelected"}};
}

void TagFilterModel::setTags(const QStringList &tags)
{
    m_wanted = tags;
    showWanted();
}

void TagFilterModel::showWanted()
{
    m_showPending = false;
    // A copy, so the walk keeps its list even if m_wanted changes while the row signals are
    // delivered.
    const QStringList tags = m_wanted;
    if (tags == m_tags)
        return;
    // The check below lets 40 inserts through and stops the pass at the 41st.
    qsizetype insertsLeft = chipsAtATime;
    const QSet<QString> wanted(tags.begin(), tags.end());
    const QSet<QString> present(m_tags.begin(), m_tags.end());
    // Both lists follow one order: walking them side by side, a tag shown that is no longer
    // wanted goes, and a wanted one not shown yet comes in at that place.
    qsizetype at = 0;
    for (const QString &tag : tags) {
        // Example: shown [a,b,c], wanted [a,c,d]: a matches, b is dropped here, c then matches,
        // and d is inserted at the end, giving [a,c,d].
        while (at < m_tags.size() && m_tags.at(at) != tag && !wanted.contains(m_tags.at(at))) {
            beginRemoveRows({}, int(at), int(at));
            m_tags.removeAt(at);
            endRemoveRows();
        }
        if (at < m_tags.size() && m_tags.at(at) == tag) {
            ++at;
            continue;
        }
        // Example: shown [a,b], wanted [b,a]: the loop above stops at a because a is still wanted,
        // so b is found out of place and the model resets.
        if (present.contains(tag)) { // out of order: the order itself changed
            beginResetModel();
            m_tags = tags;
            endResetModel();
            return;
        }
        if (insertsLeft-- == 0) {
            // The rest after the window has had its turn.
            if (!m_showPending) {
                m_showPending = true;
                QTimer::singleShot(0, this, &TagFilterModel::showWanted);
            }
            // Rows past this point, unwanted ones included, stay until a later pass reaches them.
            return;
        }
        beginInsertRows({}, int(at), int(at));
        m_tags.insert(at, tag);
        endInsertRows();
        ++at;
    }
    // Whatever is left after the last wanted tag is no longer wanted.
    if (at < m_tags.size()) {
        beginRemoveRows({}, int(at), int(m_tags.size() - 1));
        m_tags.remove(at, m_tags.size() - at);
        endRemoveRows();
    }
}

void TagFilterModel::setSelected(const QSet<QString> &selected)
{
    const QSet<QString> previous = std::exchange(m_selected, selected);
    // Compares old and new membership per row, so only rows whose selection flipped get
    // dataChanged.
    for (qsizetype row = 0; row < m_tags.size(); ++row)
        if (previous.contains(m_tags.at(row)) != selected.contains(m_tags.at(row)))
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {SelectedRole});
}
