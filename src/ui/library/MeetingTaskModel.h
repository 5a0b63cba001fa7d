#pragma once

#include "Records.h"
#include "Transcript.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QUuid>

// The task cards of one stored meeting, in stored order.
class MeetingTaskModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        DescriptionRole,
        TypePillRole,    // the type's raw value in capitals: "FEATURE"
        SourceLabelRole, // "" when the task has no source timecode; its speaker named as the transcript's
        PushedRole,
        IsPushingRole,   // a push of this task is in flight
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ExtractedTask> &tasks() const { return m_tasks; }
    // Rebuilds the cards only when the tasks changed.
    void setTasks(const QList<ExtractedTask> &tasks);
    // Which tasks have a push in flight; cards whose state moved are updated.
    void setPushing(const QSet<QUuid> &pushing);
    // The naming of the meeting's shown transcript, which the source lines follow.
    void setNaming(const SpeakerNaming &naming);

private:
    QList<ExtractedTask> m_tasks;
    SpeakerNaming m_naming;
    QSet<QUuid> m_pushing;
};
