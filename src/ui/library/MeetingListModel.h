#pragma once

#include "Records.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QUuid>

// The rows of the meetings library: one per shown meeting, in the order given.
class MeetingListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        DateLineRole,   // the date, then " · " and the platform when there is one
        RowTagsRole,    // the first four tags; further tags are not shown
        SelectedRole,
        UnsavedRole,    // changed here but not in the workspace's file: a write failed
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows these meetings. Rows whose ids stay in the same order are updated in place, so
    // a title typed in the editor does not rebuild the list.
    void setMeetings(const QList<Meeting> &meetings, const QUuid &selectedId, const QSet<QUuid> &unsaved = {});

    // Shows a meeting's new state in its row, when the list shows it with the same tags;
    // false, changing nothing, otherwise.
    bool updateMeeting(const Meeting &meeting);

    static QString dateLine(const Meeting &meeting);

private:
    QList<Meeting> m_meetings;
    QUuid m_selectedId;
    QSet<QUuid> m_unsaved;
};
