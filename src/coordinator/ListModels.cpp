#include "ChatListModel.h"
#include "TaskListModel.h"
#include "TranscriptModel.h"

namespace {

QVariant optionalValue(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

// The old lines leave as removed rows and the new ones arrive as inserted rows, not as a
// reset, so that the views can fade the one out and the other in.
void TranscriptModel::setTranscript(Transcript transcript)
{
    if (!m_transcript.segments.isEmpty()) {
        beginRemoveRows({}, 0, int(m_transcript.segments.size()) - 1);
        m_transcript.segments.clear();
        endRemoveRows();
    }
    if (transcript.segments.isEmpty())
        return;
    beginInsertRows({}, 0, int(transcript.segments.size()) - 1);
    m_transcript = std::move(transcript);
    endInsertRows();
}

std::optional<TranscriptSegment> TranscriptModel::segment(const QString &id) const
{
    for (const TranscriptSegment &segment : m_transcript.segments)
        if (segment.id() == id)
            return segment;
    return std::nullopt;
}

int TranscriptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_transcript.segments.size());
}

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TranscriptSegment &segment = m_transcript.segments.at(index.row());
    switch (role) {
    case IdRole: return segment.id();
    case StartRole: return segment.start;
    case TimecodeRole: return segment.timecode();
    case SpeakerRole: return rawValue(segment.speaker);
    case SpeakerNameRole: return optionalValue(segment.speakerName);
    case Qt::DisplayRole:
    case TextRole: return segment.text;
    }
    return {};
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    return {{IdRole, "id"}, {StartRole, "start"}, {TimecodeRole, "timecode"},
            {SpeakerRole, "speaker"}, {SpeakerNameRole, "speakerName"}, {TextRole, "text"}};
}

std::optional<ExtractedTask> TaskListModel::task(const QUuid &id) const
{
    const int row = rowOf(id);
    return row < 0 ? std::nullopt : std::optional(m_tasks.at(row));
}

// As with the transcript: removed and inserted rows, so the cards of an earlier extraction
// can fade out.
void TaskListModel::setTasks(QList<ExtractedTask> tasks)
{
    if (!m_tasks.isEmpty()) {
        beginRemoveRows({}, 0, int(m_tasks.size()) - 1);
        m_tasks.clear();
        endRemoveRows();
    }
    if (tasks.isEmpty())
        return;
    beginInsertRows({}, 0, int(tasks.size()) - 1);
    m_tasks = std::move(tasks);
    endInsertRows();
}

void TaskListModel::prepend(const ExtractedTask &task)
{
    beginInsertRows({}, 0, 0);
    m_tasks.prepend(task);
    endInsertRows();
}

void TaskListModel::remove(const QUuid &id)
{
    for (int row = int(m_tasks.size()) - 1; row >= 0; --row) {
        if (m_tasks.at(row).id != id)
            continue;
        beginRemoveRows({}, row, row);
        m_tasks.removeAt(row);
        endRemoveRows();
    }
}

bool TaskListModel::edit(const QUuid &id, const std::function<void(ExtractedTask &)> &change)
{
    const int row = rowOf(id);
    if (row < 0)
        return false;
    change(m_tasks[row]);
    Q_EMIT dataChanged(index(row), index(row));
    return true;
}

void TaskListModel::setPushing(const QUuid &id, bool pushing)
{
    if (pushing)
        m_pushing.insert(id);
    else
        m_pushing.remove(id);
    for (int row = 0; row < m_tasks.size(); ++row)
        if (m_tasks.at(row).id == id)
            Q_EMIT dataChanged(index(row), index(row), {IsPushingRole});
}

int TaskListModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < m_tasks.size(); ++row)
        if (m_tasks.at(row).id == id)
            return row;
    return -1;
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ExtractedTask &task = m_tasks.at(index.row());
    switch (role) {
    case IdRole: return uuidText(task.id);
    case Qt::DisplayRole:
    case TitleRole: return task.title;
    case DescriptionRole: return task.description;
    case PriorityRole: return rawValue(task.priority);
    case TypeRole: return rawValue(task.type);
    case AssigneeNameRole: return task.assigneeName;
    case SourceTimecodeRole: return optionalValue(task.sourceTimecode);
    case SourceSpeakerRole: return optionalValue(task.sourceSpeaker);
    case SourceLabelRole: return optionalValue(task.sourceLabel());
    case PushedRole: return task.pushed;
    case PushedURLRole: return optionalValue(task.pushedURL);
    case IsPushingRole: return m_pushing.contains(task.id);
    }
    return {};
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {{IdRole, "id"}, {TitleRole, "title"}, {DescriptionRole, "description"}, {PriorityRole, "priority"},
            {TypeRole, "type"}, {AssigneeNameRole, "assigneeName"}, {SourceTimecodeRole, "sourceTimecode"},
            {SourceSpeakerRole, "sourceSpeaker"}, {SourceLabelRole, "sourceLabel"}, {PushedRole, "pushed"},
            {PushedURLRole, "pushedURL"}, {IsPushingRole, "isPushing"}};
}

void ChatListModel::append(const ChatMessage &message)
{
    const int row = int(m_messages.size());
    beginInsertRows({}, row, row);
    m_messages.append(message);
    endInsertRows();
}

void ChatListModel::clear()
{
    beginResetModel();
    m_messages.clear();
    endResetModel();
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatMessage &message = m_messages.at(index.row());
    switch (role) {
    case IdRole: return uuidText(message.id);
    case RoleRole: return message.role;
    case Qt::DisplayRole:
    case TextRole: return message.text;
    }
    return {};
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    return {{IdRole, "id"}, {RoleRole, "role"}, {TextRole, "text"}};
}
