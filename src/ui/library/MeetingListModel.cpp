#include "MeetingListModel.h"

#include "MeetingDate.h"

#include <algorithm>

namespace {

// Whether a row would show the same for both: a meeting's transcript or summary is not
// compared, which with thousands of meetings would cost the window's thread every edit.
bool showsSame(const Meeting &a, const Meeting &b)
{
    const auto shownEnd = [](const Meeting &m) { return m.tags.cbegin() + std::min<qsizetype>(m.tags.size(), 4); };
    return a.title == b.title && a.date == b.date && a.platform == b.platform
           && std::equal(a.tags.cbegin(), shownEnd(a), b.tags.cbegin(), shownEnd(b));
}

} // namespace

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
        if (!showsSame(previous[row], m_meetings[row]) || selectionMoved || savedStateMoved)
            Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
}

bool MeetingListModel::updateMeeting(const Meeting &meeting)
{
    const auto found =
        std::find_if(m_meetings.cbegin(), m_meetings.cend(), [&](const Meeting &m) { return m.id == meeting.id; });
    if (found == m_meetings.cend() || found->tags != meeting.tags)
        return false;
    const int row = int(found - m_meetings.cbegin());
    const bool shownChanged = !showsSame(*found, meeting);
    m_meetings[row] = meeting;
    if (shownChanged)
        Q_EMIT dataChanged(index(row), index(row));
    return true;
}

QString MeetingListModel::dateLine(const Meeting &meeting)
{
    QString line = formatMeetingDate(meeting.date.toDateTime());
    if (meeting.platform)
        line += QStringLiteral(" · ") + *meeting.platform;
    return line;
}
