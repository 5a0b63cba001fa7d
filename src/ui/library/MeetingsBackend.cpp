#include "MeetingsBackend.h"

#include "LibraryRules.h"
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
    m_selectedTags.clear();
    m_selectFirstOnceRead = false;
    if (m_store) {
        connect(m_store, &MeetingStore::meetingsChanged, this, &MeetingsBackend::refresh);
        connect(m_store, &MeetingStore::meetingChanged, this, &MeetingsBackend::refreshMeeting);
        connect(m_store, &MeetingStore::unsavedChanged, this, &MeetingsBackend::refresh);
        if (!m_store->meetings().isEmpty())
            m_selectedId = m_store->meetings().first().id;
        m_selectFirstOnceRead = m_store->isReading();
    }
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
    refresh();
}

void MeetingsBackend::toggleTag(const QString &tag)
{
    if (!m_selectedTags.remove(tag))
        m_selectedTags.insert(tag);
    refresh();
}

void MeetingsBackend::clearTags()
{
    m_selectedTags.clear();
    refresh();
}

void MeetingsBackend::refreshMeeting(const QUuid &id)
{
    const QList<Meeting> &stored = m_store->meetings();
    const auto meeting = std::find_if(stored.begin(), stored.end(), [&](const Meeting &m) { return m.id == id; });
    // Another tag may change the filter and the tags offered: the whole list is looked at then.
    if (meeting == stored.end() || !m_meetings.updateMeeting(*meeting))
        refresh();
}

void MeetingsBackend::refresh()
{
    const QList<Meeting> stored = m_store ? m_store->meetings() : QList<Meeting>{};
    // The library comes on screen when its file is read: that is when its first meeting is
    // selected, unless the user picked one (recorded meanwhile) before.
    if (m_selectFirstOnceRead && !loading()) {
        m_selectFirstOnceRead = false;
        if (m_selectedId.isNull() && !stored.isEmpty())
            m_selectedId = stored.first().id;
    }
    m_selectedTags = LibraryRules::pruned(m_selectedTags, stored);
    m_allTags = LibraryRules::allTags(stored);
    const QList<Meeting> shown = LibraryRules::filtered(stored, m_selectedTags);
    const bool showsSelected =
        std::any_of(shown.begin(), shown.end(), [&](const Meeting &m) { return m.id == m_selectedId; });
    m_meetings.setMeetings(shown, m_selectedId, m_store ? m_store->unsavedIds() : QSet<QUuid>{});
    Q_EMIT changed();
    const QString editorId = showsSelected ? uuidText(m_selectedId) : QString();
    if (editorId != m_editorMeetingId) {
        m_editorMeetingId = editorId;
        Q_EMIT editorMeetingIdChanged();
    }
}
