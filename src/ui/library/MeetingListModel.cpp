/*
 * Shows the meetings library as list rows and keeps the view's rows in step with each new listing
 * at little cost. setRows matches the old and new lists by id from both ends, removes and inserts
 * only the middle, and announces kept rows whose shown fields, selection or unsaved mark changed;
 * updateRow and setSelected touch single rows between listings.
 */
#include "MeetingListModel.h"

#include "MeetingDate.h"

#include <algorithm>

namespace {

// Whether a row would show the same for both.
bool showsSame(const MeetingRow &a, const MeetingRow &b)
{
    // Only the first four tags are shown, so a difference beyond them does not count as a change
    // of the row.
    const auto shownEnd = [](const MeetingRow &r) { return r.tags.cbegin() + std::min<qsizetype>(r.tags.size(), 4); };
    return a.title == b.title && a.date == b.date && a.platform == b.platform
           && std::equal(a.tags.cbegin(), shownEnd(a), b.tags.cbegin(), shownEnd(b));
}

} // namespace

int MeetingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MeetingListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MeetingRow &row = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return uuidText(row.id);
    case TitleRole:
        return row.title;
    case DateLineRole:
        return dateLine(row);
    case RowTagsRole:
        return QStringList(row.tags.mid(0, 4));
    case SelectedRole:
        // A null selected id marks no row.
        return !m_selectedId.isNull() && row.id == m_selectedId;
    case UnsavedRole:
        return m_unsaved.contains(row.id);
    }
    return {};
}

QHash<int, QByteArray> MeetingListModel::roleNames() const
{
    return {{IdRole, "id"}, {TitleRole, "title"}, {DateLineRole, "dateLine"},
            {RowTagsRole, "rowTags"}, {SelectedRole, "selected"}, {UnsavedRole, "unsaved"}};
}

void MeetingListModel::setRows(QList<MeetingRow> rows, const QUuid &selectedId, const QSet<QUuid> &unsaved)
{
    const qsizetype common = std::min(m_rows.size(), rows.size());
    qsizetype head = 0;
    // Example: old A,B,C,D and new A,X,D give head 1 and tail 1, so B and C are removed and X is
    // inserted at row 1.
    while (head < common && m_rows.at(head).id == rows.at(head).id)
        ++head;
    qsizetype tail = 0;
    // Bounded by what head leaves over, so the two ends never count the same row twice.
    while (tail < common - head && m_rows.at(m_rows.size() - 1 - tail).id == rows.at(rows.size() - 1 - tail).id)
        ++tail;

    if (const qsizetype gone = m_rows.size() - head - tail; gone > 0) {
        beginRemoveRows({}, int(head), int(head + gone - 1));
        m_rows.remove(head, gone);
        endRemoveRows();
    }
    // The new selection and unsaved set are in place before rows are inserted, so views reading
    // the inserted rows see them as they now are.
    const QUuid previousSelection = std::exchange(m_selectedId, selectedId);
    const QSet<QUuid> previousUnsaved = std::exchange(m_unsaved, unsaved);
    if (const qsizetype added = rows.size() - head - tail; added > 0) {
        beginInsertRows({}, int(head), int(head + added - 1));
        // After this insert m_rows has the new length with kept rows at their new positions, so
        // the loop below pairs each kept row with its new self.
        m_rows.insert(head, added, MeetingRow{});
        std::copy(rows.cbegin() + head, rows.cbegin() + head + added, m_rows.begin() + head);
        endInsertRows();
    }

    // The kept rows: the same meetings, each perhaps shown anew.
    QList<int> changed;
    const auto keptChanged = [&](qsizetype row) {
        const QUuid &id = rows.at(row).id;
        return !showsSame(m_rows.at(row), rows.at(row)) || (id == previousSelection) != (id == selectedId)
               || previousUnsaved.contains(id) != unsaved.contains(id);
    };
    for (qsizetype row = 0; row < rows.size(); ++row)
        if ((row < head || row >= rows.size() - tail) && keptChanged(row))
            changed.append(int(row));
    // The kept rows take their new contents before dataChanged is emitted, so views reading them
    // get the new values.
    m_rows = std::move(rows);
    for (const int row : changed)
        Q_EMIT dataChanged(index(row), index(row));
}

bool MeetingListModel::updateRow(const MeetingRow &row)
{
    const qsizetype at = rowOf(row.id);
    // A row with other tags is refused: tags decide the filter and the tags offered, which only a
    // full listing works out again.
    if (at < 0 || m_rows.at(at).tags != row.tags)
        return false;
    const bool shownChanged = !showsSame(m_rows.at(at), row);
    m_rows[at] = row;
    if (shownChanged)
        Q_EMIT dataChanged(index(int(at)), index(int(at)));
    return true;
}

void MeetingListModel::setSelected(const QUuid &id)
{
    const QUuid previous = std::exchange(m_selectedId, id);
    if (previous == id)
        return;
    // Only the rows losing and gaining the selection are announced, and only for SelectedRole; a
    // null id or one the list does not show is skipped.
    for (const QUuid &moved : {previous, id})
        if (const qsizetype at = moved.isNull() ? -1 : rowOf(moved); at >= 0)
            Q_EMIT dataChanged(index(int(at)), index(int(at)), {SelectedRole});
}

qsizetype MeetingListModel::rowOf(const QUuid &id) const
{
    // A linear search; -1 when the list does not show the id.
    const auto found = std::find_if(m_rows.cbegin(), m_rows.cend(), [&](const MeetingRow &r) { return r.id == id; });
    return found == m_rows.cend() ? -1 : found - m_rows.cbegin();
}

QString MeetingListModel::dateLine(const MeetingRow &row)
{
    QString line = formatMeetingDate(row.date.toDateTime());
    if (row.platform)
        line += QStringLiteral(" · ") + *row.platform;
    return line;
}
