#pragma once

#include "MeetingListModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QUuid>

#include "MeetingStore.h"

// The state behind the meetings library: the selected meeting and the tag filter over the
// store's meetings. Nothing of it is stored; a new backend starts with no filter and the
// store's first (newest) meeting selected, or, while the store still reads its file, the
// first one once it is read.
class MeetingsBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MeetingStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(MeetingListModel *meetings READ meetings CONSTANT)
    Q_PROPERTY(bool storeIsEmpty READ storeIsEmpty NOTIFY changed)
    // The store is still reading its file: an empty list is not an empty library yet.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QStringList allTags READ allTags NOTIFY changed)
    Q_PROPERTY(QStringList selectedTags READ selectedTags NOTIFY changed)
    // The id of the meeting whose editor the right pane shows: the selected one while the list
    // shows it, else "" (the placeholder). Announced only when it changes, since a new id makes
    // a new editor.
    Q_PROPERTY(QString editorMeetingId READ editorMeetingId NOTIFY editorMeetingIdChanged)
public:
    explicit MeetingsBackend(QObject *parent = nullptr);

    MeetingStore *store() const { return m_store; }
    // Takes the meetings from this store and selects its first meeting (once read).
    void setStore(MeetingStore *store);

    MeetingListModel *meetings() { return &m_meetings; }
    bool storeIsEmpty() const;
    bool loading() const { return m_store && m_store->isReading(); }
    QStringList allTags() const { return m_allTags; }
    QStringList selectedTags() const;
    QString selectedId() const;
    QString editorMeetingId() const { return m_editorMeetingId; }

    Q_INVOKABLE void select(const QString &meetingId);
    Q_INVOKABLE void toggleTag(const QString &tag);
    Q_INVOKABLE void clearTags();

signals:
    void storeChanged();
    void changed();
    void editorMeetingIdChanged();

private:
    void refresh();
    void refreshMeeting(const QUuid &id);

    QPointer<MeetingStore> m_store;
    MeetingListModel m_meetings;
    QUuid m_selectedId;
    bool m_selectFirstOnceRead = false;
    QSet<QString> m_selectedTags;
    QStringList m_allTags;
    QString m_editorMeetingId;
};
