#pragma once

#include "LibraryRules.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>
#include <QUuid>

// The rows of the meetings library: one per shown meeting, in the order given. A row holds
// only what it shows and compares, never a whole meeting.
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

    // Shows these rows. Rows kept at the start and the end are updated in place and only what
    // lies between is removed and inserted, so a new meeting or a new read of the file does
    // not rebuild the list.
    void setRows(QList<MeetingRow> rows, const QUuid &selectedId, const QSet<QUuid> &unsaved);
    // Shows a meeting's new state in its row, when the list shows it with the same tags;
    // false, changing nothing, otherwise.
    bool updateRow(const MeetingRow &row);
    void setSelected(const QUuid &id);
    bool shows(const QUuid &id) const { return rowOf(id) >= 0; }

    static QString dateLine(const MeetingRow &row);

private:
    qsizetype rowOf(const QUuid &id) const;

    QList<MeetingRow> m_rows;
    QUuid m_selectedId;
    QSet<QUuid> m_unsaved;
};
