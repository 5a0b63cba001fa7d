#include "MeetingListModel.h"

#include "MeetingDate.h"

#include <algorithm>

int MeetingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_meetings.size());
}

QVariant MeetingListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Meeting &meeting = m_meetings[index.row()];
    switch (role) {
    case IdRole:
        return uuidText(meeting.id);
    case TitleRole:
        return meeting.title;
    case DateLineRole:
        return dateLine(meeting);
    case RowTagsRole:
        return QStringList(meeting.tags.mid(0, 4));
    case SelectedRole:
        return !m_selectedId.isNull() && meeting.id == m_selectedId;
    case UnsavedRole:
        return m_unsaved.contains(meeting.id);
    }
    return {};
}

QHash<int, QByteArray> MeetingListModel::roleNames() const
{
    return {{IdRole, "id"}, {TitleRole, "title"}, {DateLineRole, "dateLine"},
            {RowTagsRole, "rowTags"}, {SelectedRole, "selected"}, {UnsavedRole, "unsaved"}};
}

void MeetingListModel::setMeetings(const QList<Meeting> &meetings, const QUuid &selectedId, const QSet<QUuid> &unsaved)
{
    const bool sameRows = std::equal(meetings.begin(), meetings.end(), m_meetings.begin(), m_meetings.end(),
                                     [](const Meeting &a, const Meeting &b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        m_meetings = meetings;
        m_selectedId = selectedId;
        m_unsaved = unsaved;
        endResetModel();
        return;
    }
    const QUuid previousSelection = m_selectedId;
    const QSet<QUuid> previousUnsaved = std::exchange(m_unsaved, unsaved);
    const QList<Meeting> previous = std::exchange(m_meetings, meetings);
    m_selectedId = selectedId;
    for (qsizetype row = 0; row < m_meetings.size(); ++row) {
        const QUuid id = m_meetings[row].id;
        const bool selectionMoved = (id == previousSelection) != (id == selectedId);
        const bool savedStateMoved = previousUnsaved.contains(id) != unsaved.contains(id);
        if (previous[row] != m_meetings[row] || selectionMoved || savedStateMoved)
            Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
}

QString MeetingListModel::dateLine(const Meeting &meeting)
{
    QString line = formatMeetingDate(meeting.date.toDateTime());
    if (meeting.platform)
        line += QStringLiteral(" · ") + *meeting.platform;
    return line;
}
