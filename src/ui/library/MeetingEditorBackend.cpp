#include "MeetingEditorBackend.h"

#include "MeetingDate.h"
#include "MeetingTags.h"
#include "TagRules.h"
#include "Transcript.h"

MeetingEditorBackend::MeetingEditorBackend(QObject *parent) : QObject(parent) {}

void MeetingEditorBackend::setStore(MeetingStore *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &MeetingStore::meetingsChanged, this, &MeetingEditorBackend::reload);
    emit storeChanged();
    reload();
}

QString MeetingEditorBackend::meetingId() const
{
    return m_id.isNull() ? QString() : uuidText(m_id);
}

void MeetingEditorBackend::setMeetingId(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (uuid == m_id)
        return;
    m_id = uuid;
    m_newTag.clear();
    m_newAttendee.clear();
    emit meetingIdChanged();
    emit newTagChanged();
    emit newAttendeeChanged();
    reload();
}

void MeetingEditorBackend::reload()
{
    const QList<Meeting> stored = m_store ? m_store->meetings() : QList<Meeting>{};
    const auto found = std::find_if(stored.begin(), stored.end(), [&](const Meeting &m) { return m.id == m_id; });
    m_exists = found != stored.end();
    if (m_exists)
        m_meeting = *found;
    else if (m_meeting.id != m_id) {
        m_meeting = Meeting();
        m_meeting.id = m_id;
    }
    m_tasks.setTasks(m_meeting.tasks.value_or(QList<ExtractedTask>{}));
    emit meetingChanged();
}

void MeetingEditorBackend::edit(const std::function<void(Meeting &)> &change)
{
    if (m_store && m_exists)
        m_store->mutate(m_id, change);
}

void MeetingEditorBackend::setTitle(const QString &title)
{
    if (title != m_meeting.title)
        edit([&](Meeting &m) { m.title = title; });
}

QString MeetingEditorBackend::dateText() const
{
    return formatMeetingDate(m_meeting.date.toDateTime());
}

SpeakerNaming MeetingEditorBackend::naming() const
{
    return SpeakerNaming{};
}

QString MeetingEditorBackend::transcriptText() const
{
    if (m_meeting.transcript.isEmpty())
        return QStringLiteral("—");
    return naming().apply(m_meeting.transcript);
}

QStringList MeetingEditorBackend::suggestedTags() const
{
    return MeetingTags::suggested(m_meeting);
}

QStringList MeetingEditorBackend::commonTags() const
{
    return TagRules::commonOffered(MeetingTags::common(), m_meeting.tags, suggestedTags());
}

QString MeetingEditorBackend::namingHint() const
{
    return TagRules::namingHint(m_meeting.attendees);
}

void MeetingEditorBackend::setNewTag(const QString &text)
{
    if (text == m_newTag)
        return;
    m_newTag = text;
    emit newTagChanged();
}

void MeetingEditorBackend::setNewAttendee(const QString &text)
{
    if (text == m_newAttendee)
        return;
    m_newAttendee = text;
    emit newAttendeeChanged();
}

QString MeetingEditorBackend::tasksHeading() const
{
    if (!m_meeting.tasks || m_meeting.tasks->isEmpty())
        return {};
    return QStringLiteral("Tasks (%1)").arg(m_meeting.tasks->size());
}

void MeetingEditorBackend::addTag()
{
    const QString typed = m_newTag;
    edit([&](Meeting &m) { m.tags = TagRules::withTypedTag(m.tags, typed); });
    setNewTag(QString());
}

void MeetingEditorBackend::applyTag(const QString &tag)
{
    edit([&](Meeting &m) { m.tags = TagRules::withProposedTag(m.tags, tag); });
}

void MeetingEditorBackend::removeTag(const QString &tag)
{
    edit([&](Meeting &m) { m.tags = TagRules::without(m.tags, tag); });
}

void MeetingEditorBackend::addAttendee()
{
    const std::optional<QStringList> attendees = TagRules::withTypedAttendee(m_meeting.attendees, m_newAttendee);
    if (!attendees)
        return;
    edit([&](Meeting &m) { m.attendees = *attendees; });
    setNewAttendee(QString());
}

void MeetingEditorBackend::removeAttendee(const QString &name)
{
    edit([&](Meeting &m) { m.attendees = TagRules::without(m.attendees, name); });
}

void MeetingEditorBackend::deleteMeeting()
{
    if (m_store && m_exists)
        m_store->remove(m_meeting);
}
