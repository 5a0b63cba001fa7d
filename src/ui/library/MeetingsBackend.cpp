#include "MeetingsBackend.h"

#include "MeetingStore.h"

#include <algorithm>

MeetingsBackend::MeetingsBackend(QObject *parent) : QObject(parent) {}

void MeetingsBackend::setStore(MeetingStore *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    m_selectedId = {};
    setSelectedTags({});
    m_selectFirstOnceRead = false;
    if (m_store) {
        connect(m_store, &MeetingStore::meetingsChanged, this, &MeetingsBackend::refresh);
        connect(m_store, &MeetingStore::meetingChanged, this, &MeetingsBackend::refreshMeeting);
        connect(m_store, &MeetingStore::unsavedChanged, this, &MeetingsBackend::refresh);
        if (!m_store->meetings().isEmpty())
            m_selectedId = m_store->meetings().first().id;
        m_selectFirstOnceRead = m_store->isReading();
    }
    m_meetings.setSelected(m_selectedId);
    Q_EMIT storeChanged();
    refresh();
}

bool MeetingsBackend::storeIsEmpty() const
{
    return !m_store || m_store->meetings().isEmpty();
}

QStringList MeetingsBackend::selectedTags() const
{
    QStringList tags(m_selectedTags.begin(), m_selectedTags.end());
    tags.sort();
    return tags;
}

QString MeetingsBackend::selectedId() const
{
    return m_selectedId.isNull() ? QString() : uuidText(m_selectedId);
}

void MeetingsBackend::select(const QString &meetingId)
{
    m_selectedId = QUuid::fromString(meetingId);
    m_meetings.setSelected(m_selectedId);
    updateEditorMeetingId();
}

void MeetingsBackend::toggleTag(const QString &tag)
{
    QSet<QString> tags = m_selectedTags;
    if (!tags.remove(tag))
        tags.insert(tag);
    setSelectedTags(tags);
    refresh();
}

void MeetingsBackend::clearTags()
{
    setSelectedTags({});
    refresh();
}

void MeetingsBackend::setSelectedTags(const QSet<QString> &tags)
{
    if (tags == m_selectedTags)
        return;
    m_selectedTags = tags;
    m_tagFilter.setSelected(tags);
    Q_EMIT selectedTagsChanged();
}

void MeetingsBackend::refreshMeeting(const QUuid &id)
{
    const QList<Meeting> &stored = m_store->meetings();
    const auto meeting = std::find_if(stored.begin(), stored.end(), [&](const Meeting &m) { return m.id == id; });
    // With its tags unchanged, a shown meeting changes neither the filter nor the tags offered.
    // A listing under way holds the meeting as it was: it is worked out again.
    if (meeting != stored.end() && m_meetings.updateRow(MeetingRow::of(*meeting)) && !m_listing.busy())
        return;
    refresh();
}

void MeetingsBackend::refresh()
{
    if (m_store) {
        // The library comes on screen when its file is read: that is when its first meeting is
        // selected, unless the user picked one (recorded meanwhile) before.
        if (m_selectFirstOnceRead && !loading()) {
            m_selectFirstOnceRead = false;
            if (m_selectedId.isNull() && !m_store->meetings().isEmpty()) {
                m_selectedId = m_store->meetings().first().id;
                m_meetings.setSelected(m_selectedId);
            }
        }
        m_listing.start([meetings = m_store->meetings(), tags = m_selectedTags] {
            return LibraryRules::listing(meetings, tags);
        });
    } else {
        show({});
    }
    Q_EMIT changed();
}

void MeetingsBackend::show(LibraryRules::Listing listing)
{
    setSelectedTags(listing.selectedTags);
    if (listing.allTags != m_tagFilter.wantedTags()) {
        m_tagFilter.setTags(listing.allTags);
        Q_EMIT allTagsChanged();
    }
    m_meetings.setRows(std::move(listing.rows), m_selectedId, m_store ? m_store->unsavedIds() : QSet<QUuid>{});
    // The editor shows its meeting after the window has had its turn: a new list and a new
    // editor are not both made in one go.
    if (!m_editorUpdatePending) {
        m_editorUpdatePending = true;
        QMetaObject::invokeMethod(this, &MeetingsBackend::updateEditorMeetingId, Qt::QueuedConnection);
    }
}

void MeetingsBackend::updateEditorMeetingId()
{
    m_editorUpdatePending = false;
    const QString editorId = m_meetings.shows(m_selectedId) ? uuidText(m_selectedId) : QString();
    if (editorId != m_editorMeetingId) {
        m_editorMeetingId = editorId;
        Q_EMIT editorMeetingIdChanged();
    }
}
