/*
 * Shows one meeting's extracted tasks as cards. setTasks replaces the whole list, while setNaming
 * and setPushing refresh only the source-label or in-flight role of the rows they affect.
 */
#include "MeetingTaskModel.h"

int MeetingTaskModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant MeetingTaskModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ExtractedTask &task = m_tasks[index.row()];
    switch (role) {
    case IdRole:
        return uuidText(task.id);
    case TitleRole:
        return task.title;
    case DescriptionRole:
        return task.description;
    case TypePillRole:
        return enums::rawValue(enums::taskTypeCases, task.type).toUpper();
    case SourceLabelRole: {
        // The speaker is named on a copy, so the held task keeps its raw speaker while sourceLabel
        // builds its text from the shown name.
        ExtractedTask named = task;
        if (named.sourceSpeaker)
            named.sourceSpeaker = m_naming.name(*named.sourceSpeaker);
        return named.sourceLabel().value_or(QString());
    }
    case PushedRole:
        return task.pushed;
    case IsPushingRole:
        return m_pushing.contains(task.id);
    }
    return {};
}

QHash<int, QByteArray> MeetingTaskModel::roleNames() const
{
    return {{IdRole, "id"}, {TitleRole, "title"}, {DescriptionRole, "description"}, {TypePillRole, "typePill"},
            {SourceLabelRole, "sourceLabel"}, {PushedRole, "pushed"}, {IsPushingRole, "isPushing"}};
}

void MeetingTaskModel::setTasks(const QList<ExtractedTask> &tasks)
{
    // Equal tasks leave the model untouched, so a store change that kept them does not reset the
    // cards.
    if (tasks == m_tasks)
        return;
    beginResetModel();
    m_tasks = tasks;
    endResetModel();
}

void MeetingTaskModel::setNaming(const SpeakerNaming &naming)
{
    if (naming == m_naming)
        return;
    m_naming = naming;
    // Every card's source label follows the naming, so all rows are announced; an empty list has
    // no range to announce.
    if (!m_tasks.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_tasks.size()) - 1), {SourceLabelRole});
}

void MeetingTaskModel::setPushing(const QSet<QUuid> &pushing)
{
    // The symmetric difference: with old {a,b} and new {b,c}, only the cards of a and c are
    // announced.
    const QSet<QUuid> moved = (pushing - m_pushing) | (m_pushing - pushing);
    m_pushing = pushing;
    for (qsizetype row = 0; row < m_tasks.size(); ++row)
        if (moved.contains(m_tasks[row].id))
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {IsPushingRole});
}
