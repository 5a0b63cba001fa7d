#pragma once

#include "Records.h"

#include <QAbstractListModel>
#include <QSet>
#include <functional>

// The task queue for the views. Rows move while pushes and extractions run, so every change
// names its task by id, never by row.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, TitleRole, DescriptionRole, PriorityRole, TypeRole, AssigneeNameRole,
        SourceTimecodeRole, SourceSpeakerRole, SourceLabelRole, PushedRole, PushedURLRole, IsPushingRole
    };

    using QAbstractListModel::QAbstractListModel;

    const QList<ExtractedTask> &tasks() const { return m_tasks; }
    std::optional<ExtractedTask> task(const QUuid &id) const;
    void setTasks(QList<ExtractedTask> tasks);
    void prepend(const ExtractedTask &task);
    // Removes every task with that id.
    void remove(const QUuid &id);
    // Edits the first task with that id; false when there is none.
    bool edit(const QUuid &id, const std::function<void(ExtractedTask &)> &change);
    void setPushing(const QUuid &id, bool pushing);
    bool isPushing(const QUuid &id) const { return m_pushing.contains(id); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    int rowOf(const QUuid &id) const;

    QList<ExtractedTask> m_tasks;
    QSet<QUuid> m_pushing;
};
