#pragma once

#include "LatestWork.h"
#include "LibraryRules.h"
#include "MeetingListModel.h"
#include "TagFilterModel.h"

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
//
// What looks at every meeting (the tags offered, the filter) is worked out on a worker from a
// copy of the store's list and then shown, so the list and its tags follow a change of the
// store a moment later. A meeting edited here with its tags unchanged shows in its row at once.
class MeetingsBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MeetingStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(MeetingListModel *meetings READ meetings CONSTANT)
    Q_PROPERTY(bool storeIsEmpty READ storeIsEmpty NOTIFY changed)
    // The store is still reading its file: an empty list is not an empty library yet.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QStringList allTags READ allTags NOTIFY allTagsChanged)
    // The chips of the filter bar: `allTags` with the selected ones marked.
    Q_PROPERTY(TagFilterModel *tagFilter READ tagFilter CONSTANT)
    Q_PROPERTY(QStringList selectedTags READ selectedTags NOTIFY selectedTagsChanged)
    // The id of the meeting whose editor the right pane shows: the selected one while the list
    // shows it, else "" (the placeholder). Announced only when it changes, since a new id starts
    // the editor afresh.
    Q_PROPERTY(QString editorMeetingId READ editorMeetingId NOTIFY editorMeetingIdChanged)
public:
    explicit MeetingsBackend(QObject *parent = nullptr);

    MeetingStore *store() const { return m_store; }
    // Takes the meetings from this store and selects its first meeting (once read).
    void setStore(MeetingStore *store);

    MeetingListModel *meetings() { return &m_meetings; }
    bool storeIsEmpty() const;
    bool loading() const { return m_store && m_store->isReading(); }
    QStringList allTags() const { return m_tagFilter.wantedTags(); }
    TagFilterModel *tagFilter() { return &m_tagFilter; }
    QStringList selectedTags() const;
    QString selectedId() const;
    QString editorMeetingId() const { return m_editorMeetingId; }
    // The list shows the store as it is: no change waits to be shown.
    bool isSettled() const { return !m_listing.busy() && !m_editorUpdatePending; }

    Q_INVOKABLE void select(const QString &meetingId);
    Q_INVOKABLE void toggleTag(const QString &tag);
    Q_INVOKABLE void clearTags();

signals:
    void storeChanged();
    void changed();
    void allTagsChanged();
    void selectedTagsChanged();
    void editorMeetingIdChanged();

private:
    void refresh();
    void refreshMeeting(const QUuid &id);
    void show(LibraryRules::Listing listing);
    void setSelectedTags(const QSet<QString> &tags);
    void updateEditorMeetingId();

    QPointer<MeetingStore> m_store;
    MeetingListModel m_meetings;
    TagFilterModel m_tagFilter;
    QUuid m_selectedId;
    bool m_selectFirstOnceRead = false;
    QSet<QString> m_selectedTags;
    QString m_editorMeetingId;
    bool m_editorUpdatePending = false;
    LatestWork<LibraryRules::Listing> m_listing{[this](LibraryRules::Listing listing) { show(std::move(listing)); }};
};
