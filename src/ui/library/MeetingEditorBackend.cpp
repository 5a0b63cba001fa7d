/*
 * Backs the meeting editor. It holds a copy of one stored meeting, picked by id, and turns user
 * edits into store mutations. Store announcements run reload, which refreshes the copy, the task
 * list and the per-field signals, and queues the transcript's text and tag mentions for the
 * worker. showTranscript takes a computed view and updates the lines and the tag proposals.
 * Summarize, extract and push run as coroutines that remember the meeting id, so their results
 * land on that meeting even after the editor switches to another.
 */
#include "MeetingEditorBackend.h"

#include "AppError.h"
#include "DesktopServices.h"
#include "MeetingDate.h"
#include "MeetingTags.h"
#include "Summarizer.h"
#include "TagRules.h"
#include "Transcript.h"

#include <algorithm>
#include <QSet>

MeetingEditorBackend::MeetingEditorBackend(QObject *parent) : QObject(parent) {}

void MeetingEditorBackend::setVm(AppViewModel *vm)
{
    // Setting the same coordinator again keeps the current connections and skips the reload.
    if (m_vm == vm)
        return;
    // The old connections go first, so a replaced coordinator or store no longer drives reload.
    if (m_vm)
        disconnect(m_vm, nullptr, this, nullptr);
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_vm = vm;
    m_store = vm ? vm->meetingStore() : nullptr;
    if (m_vm) {
        connect(m_store, &MeetingStore::meetingsChanged, this, &MeetingEditorBackend::reload);
        // After a save the store reads transcripts from the file as written: so does the
        // editor, so that the version the save replaced is let go.
        connect(m_store, &MeetingStore::saved, this, &MeetingEditorBackend::reload);
        // Changes to other meetings are ignored; only a change to the shown id reloads.
        connect(m_store, &MeetingStore::meetingChanged, this, [this](const QUuid &id) {
            if (id == m_id)
                reload();
        });
        connect(m_vm, &AppViewModel::systemChanged, this, &MeetingEditorBackend::pushLabelChanged);
        connect(m_vm, &AppViewModel::meetingTaskPushingChanged, this, &MeetingEditorBackend::updatePushing);
    }
    // The push label depends on the coordinator's ticket system, so it is announced even when
    // nothing else differs.
    Q_EMIT vmChanged();
    Q_EMIT pushLabelChanged();
    reload();
}

QString MeetingEditorBackend::meetingId() const
{
    return m_id.isNull() ? QString() : uuidText(m_id);
}

void MeetingEditorBackend::setMeetingId(const QString &id)
{
    // A string that is not a UUID parses to the null id, which matches no stored meeting.
    const QUuid uuid = QUuid::fromString(id);
    if (uuid == m_id)
        return;
    m_id = uuid;
    // Typed text for a tag or an attendee is cleared, so it never carries over to another meeting.
    m_newTag.clear();
    m_newAttendee.clear();
    // The busy marks belong to the meeting shown before; its actions still end by its id.
    m_isSummarizing = false;
    m_isExtracting = false;
    Q_EMIT newTagChanged();
    Q_EMIT newAttendeeChanged();
    reload();
    // Told once the other meeting is shown, so that what follows the change sees it whole.
    Q_EMIT meetingIdChanged();
}

void MeetingEditorBackend::reload()
{
    // This copy of the old meeting is what each field's signal below is compared against.
    const Meeting before = m_meeting;
    const QList<Meeting> &stored = m_store ? m_store->meetings() : QList<Meeting>{};
    const auto found = std::find_if(stored.begin(), stored.end(), [&](const Meeting &m) { return m.id == m_id; });
    m_exists = found != stored.end();
    // When the meeting is not stored, its last content stays if it was already shown. Only a
    // change of id starts from a blank meeting that holds just the id.
    if (m_exists)
        m_meeting = *found;
    else if (m_meeting.id != m_id) {
        m_meeting = Meeting();
        m_meeting.id = m_id;
    }
    const bool otherMeeting = before.id != m_meeting.id;
    m_tasks.setTasks(m_meeting.tasks.value_or(QList<ExtractedTask>{}));
    m_tasks.setNaming(naming());
    updatePushing();

    // The transcript's text is compared on the worker: two copies of it may each have to be
    // read from a file to tell.
    TranscriptView asked{m_meeting.transcript, m_meeting.summary, naming(), {}, {}, {}};
    // A reset view has empty lines, so viewOf cannot reuse text built for another meeting.
    if (otherMeeting) {
        m_transcriptView.reset();
        m_transcriptLines.clear();
    }
    // The worker gets copies of the asked and shown views, so it reads nothing from this object.
    m_transcriptWork.start([asked, shown = m_transcriptView.value_or(TranscriptView{})] {
        return viewOf(asked, shown);
    });

    Q_EMIT meetingChanged();
    // Each field signal fires on a real change, and always when a different meeting was loaded.
    if (otherMeeting || before.title != m_meeting.title)
        Q_EMIT titleChanged();
    if (otherMeeting || before.platform != m_meeting.platform || before.date != m_meeting.date)
        Q_EMIT detailsChanged();
    if (otherMeeting || before.summary != m_meeting.summary)
        Q_EMIT summaryChanged();
    if (otherMeeting || before.tags != m_meeting.tags)
        Q_EMIT tagsChanged();
    if (otherMeeting || before.attendees != m_meeting.attendees)
        Q_EMIT attendeesChanged();
    if (otherMeeting || before.tasks != m_meeting.tasks)
        Q_EMIT tasksChanged();
    // Proposals use the transcript mentions held now; showTranscript repeats this with the
    // mentions it receives.
    updateProposals();
    Q_EMIT workChanged();
}

MeetingEditorBackend::TranscriptView MeetingEditorBackend::viewOf(TranscriptView asked, const TranscriptView &shown)
{
    const bool sameText = asked.transcript == shown.transcript;
    // Non-empty lines mark a view that was actually computed. split always gives at least one
    // line, even "—" for an empty transcript, while a default view has none.
    if (sameText && asked.naming == shown.naming && !shown.lines.isEmpty()) {
        asked.text = shown.text;
        asked.lines = shown.lines;
    } else {
        asked.text = asked.transcript.isEmpty() ? QStringLiteral("—") : asked.naming.apply(asked.transcript);
        asked.lines = asked.text.split(u'\n');
    }
    // Tag mentions depend on both the summary and the transcript, so they are reused only when
    // both match.
    if (sameText && asked.summary == shown.summary && !shown.lines.isEmpty()) {
        asked.mentionedInBody = shown.mentionedInBody;
    } else {
        Meeting body;
        body.summary = asked.summary;
        body.transcript = asked.transcript;
        asked.mentionedInBody = MeetingTags::mentionedInBody(body);
    }
    return asked;
}

void MeetingEditorBackend::showTranscript(TranscriptView view)
{
    // The lines model is rebuilt only when the text differs, for example after a naming change. A
    // change to the summary alone only updates the proposals.
    const bool textChanged = !m_transcriptView || view.text != m_transcriptView->text;
    m_transcriptView = std::move(view);
    if (textChanged) {
        m_transcriptLines.setLines(m_transcriptView->text, m_transcriptView->lines);
        Q_EMIT transcriptChanged();
    }
    updateProposals();
}

void MeetingEditorBackend::updateProposals()
{
    const QStringList mentioned = m_transcriptView ? m_transcriptView->mentionedInBody : QStringList{};
    QStringList suggested = MeetingTags::suggested(m_meeting, mentioned);
    QStringList common = TagRules::commonOffered(MeetingTags::common(), m_meeting.tags, suggested);
    // Nothing is announced when both lists equal the ones already held.
    if (suggested == m_suggestedTags && common == m_commonTags)
        return;
    m_suggestedTags = std::move(suggested);
    m_commonTags = std::move(common);
    Q_EMIT proposalsChanged();
}

void MeetingEditorBackend::updatePushing()
{
    QSet<QUuid> pushing;
    // Without a coordinator, no task is marked as pushing.
    if (m_vm)
        for (const ExtractedTask &task : m_tasks.tasks())
            if (m_vm->isPushingMeetingTask(task.id))
                pushing.insert(task.id);
    m_tasks.setPushing(pushing);
}

void MeetingEditorBackend::edit(const std::function<void(Meeting &)> &change)
{
    // A meeting that is not in the store is never written, so edits to a deleted or unknown id are
    // dropped.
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
    return m_vm ? m_vm->naming(m_meeting.attendees) : SpeakerNaming{};
}

void MeetingEditorBackend::copyTranscript(int fromRow, int fromOffset, int toRow, int toOffset) const
{
    SystemClipboard().setText(m_transcriptLines.textBetween(fromRow, fromOffset, toRow, toOffset));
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
    Q_EMIT newTagChanged();
}

void MeetingEditorBackend::setNewAttendee(const QString &text)
{
    if (text == m_newAttendee)
        return;
    m_newAttendee = text;
    Q_EMIT newAttendeeChanged();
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
    // An empty optional leaves the typed name in the field and writes nothing.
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

QString MeetingEditorBackend::summarizeLabel() const
{
    return m_meeting.summary.isEmpty() ? QStringLiteral("Summarize") : QStringLiteral("Re-summarize");
}

QString MeetingEditorBackend::pushLabel() const
{
    const std::optional<TicketSystem> system = m_vm ? m_vm->ticketSystem() : std::nullopt;
    return system ? QStringLiteral("Push to ") + label(*system) : QStringLiteral("Push to tracker");
}

void MeetingEditorBackend::setSummarizing(bool on)
{
    m_isSummarizing = on;
    Q_EMIT workChanged();
}

void MeetingEditorBackend::setExtracting(bool on)
{
    m_isExtracting = on;
    Q_EMIT workChanged();
}

void MeetingEditorBackend::summarize()
{
    runSummarize();
}

void MeetingEditorBackend::extract()
{
    runExtract();
}

void MeetingEditorBackend::push(const QString &taskId)
{
    const QUuid id = QUuid::fromString(taskId);
    // A push that finishes at once marks the task in the store, which reloads the list: look
    // the task up in a copy.
    const QList<ExtractedTask> tasks = m_tasks.tasks();
    const auto task = std::find_if(tasks.begin(), tasks.end(),
                                   [&](const ExtractedTask &t) { return t.id == id; });
    if (task != tasks.end())
        runPush(*task);
}

QCoro::Task<> MeetingEditorBackend::runSummarize()
{
    Summarizer *summarizer = m_vm ? m_vm->summarizer() : nullptr;
    if (!summarizer || !canSummarize())
        co_return;
    setSummarizing(true);
    // The guards let the coroutine outlive the editor or the store. The id is taken before the
    // await, so the summary is written to the meeting that asked for it even if another meeting is
    // shown by then.
    QPointer<MeetingEditorBackend> self(this);
    QPointer<MeetingStore> store = m_store;
    const QUuid id = m_id;
    QString summary;
    try {
        QCoro::Task<QString> summarizing = summarizer->summarize(Transcript::fromPlainText(m_meeting.transcript));
        summary = co_await std::move(summarizing);
    } catch (const std::exception &error) {
        // A failure is logged and leaves the summary empty, which the check below then skips.
        logFailure("summary", error);
    }
    // An empty summary (a failure) never replaces the stored one.
    if (store && !summary.isEmpty())
        store->mutate(id, [&](Meeting &m) { m.summary = summary; });
    // The busy mark is cleared only while the same meeting is shown; setMeetingId has already
    // cleared it if the editor moved on.
    if (self && self->m_id == id)
        setSummarizing(false);
}

QCoro::Task<> MeetingEditorBackend::runExtract()
{
    if (!m_vm || !m_vm->summarizer() || !canExtract())
        co_return;
    setExtracting(true);
    QPointer<MeetingEditorBackend> self(this);
    // As with summaries, the id taken here decides whether the busy mark is still this run's to
    // clear.
    const QUuid id = m_id;
    try {
        // The coordinator stores the list in the meeting with this id; the editor shows it
        // when the store announces the change.
        QCoro::Task<QList<ExtractedTask>> extracting = m_vm->extractTasks(m_meeting);
        co_await std::move(extracting);
    } catch (const std::exception &error) {
        logFailure("task extraction", error);
    }
    if (self && self->m_id == id)
        setExtracting(false);
}

QCoro::Task<> MeetingEditorBackend::runPush(ExtractedTask task)
{
    // A task whose push is still running is not pushed a second time.
    if (!m_vm || m_vm->isPushingMeetingTask(task.id))
        co_return;
    try {
        // The coordinator marks the task pushed in the meeting with this id; the editor shows
        // the mark when the store announces the change.
        co_await m_vm->pushMeetingTask(task, m_id);
    } catch (const std::exception &error) {
        logFailure("push", error);
    }
}
