#include "AppViewModel.h"

#include "AppConfig.h"
#include "AppError.h"
#include "Graphemes.h"
#include "Summarizer.h"
#include "TrackerNeeds.h"

#include <QLocale>

namespace {

QString pushingStatus(const ExtractedTask &task)
{
    return QStringLiteral("Pushing “") + Graphemes::left(task.title, 30) + QStringLiteral("”…");
}

} // namespace

std::optional<quint64> AppViewModel::beginWork(const QString &status)
{
    if (isRecordingOrTranscribing())
        return std::nullopt;
    const quint64 id = ++m_workIds;
    m_heldWork.append({id, status});
    setPhase(Phase::Working);
    setStatusText(status);
    return id;
}

void AppViewModel::endWork(std::optional<quint64> work)
{
    if (!work)
        return;
    m_heldWork.removeIf([&](const HeldWork &held) { return held.id == *work; });
    if (!m_heldWork.isEmpty() || m_phase != Phase::Working)
        return;
    setPhase(Phase::Ready);
    if (const std::optional<QString> result = std::exchange(m_unshownResult, std::nullopt))
        setStatusText(*result);
}

void AppViewModel::leaveTranscribing(Phase phase, std::optional<QString> result)
{
    // As had the recording not been: the work shows until it ends. The recording's result line
    // waits for that end rather than give way to the work's own, as it may be the only word of
    // what was recorded.
    if (!m_heldWork.isEmpty()) {
        m_unshownResult = std::move(result);
        setPhase(Phase::Working);
        setStatusText(m_heldWork.last().status);
        return;
    }
    setPhase(phase);
    setStatusText(result.value_or(QStringLiteral("Ready")));
}

// --- extraction and summary

QCoro::Task<> AppViewModel::extractTasks()
{
    if (!hasTranscript() || !m_summarizer)
        co_return;
    setIsExtracting(true);
    const std::optional<quint64> work = beginWork(QStringLiteral("Extracting tasks…"));
    // The secrets first, so that a cloud model chosen in the settings is asked.
    m_config->loadSecrets();
    QPointer<AppViewModel> self(this);
    QCoro::Task<QList<ExtractedTask>> extraction = m_summarizer->extractTasks(transcriptValue());
    const QList<ExtractedTask> tasks = co_await std::move(extraction);
    if (!self)
        co_return;
    tellExtractionNotice();
    m_tasks.setTasks(tasks);
    // A meeting recorded since the extraction began keeps its status line, or has its result
    // shown by the work's end; the queue shows the tasks.
    const bool tell = !isRecordingOrTranscribing() && !m_unshownResult;
    endWork(work);
    setIsExtracting(false);
    const int count = int(tasks.size());
    m_lastExtractCount = count;
    Q_EMIT stateChanged();
    if (!tell)
        co_return;
    setStatusText(count == 0 ? QStringLiteral("No tasks found")
                             : QString::number(count) + (count == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks")) +
                                   QStringLiteral(" extracted"));
}

QCoro::Task<QList<ExtractedTask>> AppViewModel::extractTasks(Meeting meeting)
{
    if (!m_summarizer)
        co_return QList<ExtractedTask>();
    m_config->loadSecrets();
    QPointer<AppViewModel> self(this);
    QCoro::Task<QList<ExtractedTask>> extraction =
        m_summarizer->extractTasks(Transcript::fromPlainText(meeting.transcript));
    const QList<ExtractedTask> tasks = co_await std::move(extraction);
    if (self) {
        tellExtractionNotice();
        m_services.meetingStore.mutate(meeting.id, [&](Meeting &stored) { stored.tasks = tasks; });
    }
    co_return tasks;
}

void AppViewModel::tellExtractionNotice()
{
    if (const std::optional<QString> notice = m_summarizer->takeNotice())
        setErrorMessage(*notice);
}

QCoro::Task<> AppViewModel::summarize()
{
    if (!hasTranscript() || !m_summarizer)
        co_return;
    setIsSummarizing(true);
    setStatusText(QStringLiteral("Summarizing meeting…"));
    QPointer<AppViewModel> self(this);
    QCoro::Task<QString> summarizing = m_summarizer->summarize(transcriptValue());
    const QString summary = co_await std::move(summarizing);
    if (!self)
        co_return;
    setSummary(summary);
    setIsSummarizing(false);
    setStatusText(summary.isEmpty() ? QStringLiteral("Couldn't summarize") : QStringLiteral("Summary ready"));
    // An empty summary after a failure never erases the one stored with the meeting.
    if (m_currentMeetingID && !summary.isEmpty())
        m_services.meetingStore.mutate(*m_currentMeetingID, [&](Meeting &stored) { stored.summary = summary; });
}

// --- pushes

QString AppViewModel::missingTargetMessage(TicketSystem system, bool fromMeeting)
{
    if (const char *picked = trackerNeeds(system).pickedTarget)
        return fromMeeting ? QStringLiteral("Pick a project for ") + label(system) + QStringLiteral(" on Home first.")
                           : QStringLiteral("Pick a ") + QLatin1String(picked) + QStringLiteral(" first.");
    return QStringLiteral("Set the ") + targetLabel(system) + QStringLiteral(" for ") + label(system)
           + QStringLiteral(" in Settings → Integrations.");
}

QString AppViewModel::pushTarget(TicketSystem system) const
{
    return m_projectId.isEmpty() ? m_config->trackerTarget(system) : m_projectId;
}

std::optional<std::pair<TicketSystem, QString>> AppViewModel::pushTargetOrError(bool fromMeeting)
{
    if (!m_system) {
        setErrorMessage(fromMeeting ? QStringLiteral("Pick a tracker on Home first.")
                                    : QStringLiteral("Pick a tracker for the queue first."));
        return std::nullopt;
    }
    const TicketSystem system = *m_system;
    m_config->loadSecrets();
    const QString target = pushTarget(system);
    if (target.isEmpty() && !trackerNeeds(system).targetOptional) {
        setErrorMessage(missingTargetMessage(system, fromMeeting));
        return std::nullopt;
    }
    return std::pair(system, target);
}

std::optional<QString> AppViewModel::resolveAssignee(const QString &name) const
{
    if (!name.isEmpty()) {
        const QLocale locale;
        const QString wanted = locale.toLower(name);
        for (const Option &assignee : m_assignees)
            if (locale.toLower(assignee.name).contains(wanted))
                return assignee.id;
    }
    return m_defaultAssigneeId.isEmpty() ? std::nullopt : std::optional(m_defaultAssigneeId);
}

TicketDraft AppViewModel::draft(const ExtractedTask &task, TicketSystem system, const QString &target) const
{
    TicketDraft draft;
    draft.system = system;
    draft.title = task.title;
    draft.description = task.description;
    if (const std::optional<QString> source = task.sourceLabel())
        draft.description += QStringLiteral("\n\n— Source: ") + *source;
    draft.priority = task.priority;
    draft.type = task.type;
    draft.projectId = target;
    draft.assigneeId = resolveAssignee(task.assigneeName);
    return draft;
}

QCoro::Task<AppViewModel::TicketOutcome> AppViewModel::createTicket(ExtractedTask task, TicketSystem system,
                                                                    QString target)
{
    TicketOutcome outcome;
    QCoro::Task<TicketResult> creating = m_ticketClient->create(draft(task, system, target));
    try {
        outcome.result = co_await std::move(creating);
    } catch (const AppError &error) {
        outcome.failure = error.message();
    }
    co_return outcome;
}

void AppViewModel::reportPush(const TicketOutcome &outcome, bool announce,
                              const std::function<void(const TicketResult &)> &markPushed)
{
    announce = announce && !isRecordingOrTranscribing() && !m_unshownResult;
    if (outcome.result) {
        markPushed(*outcome.result);
        if (announce)
            setStatusText(QStringLiteral("Created ") + outcome.result->key);
    } else {
        setErrorMessage(QStringLiteral("Push failed: ") + outcome.failure);
        if (announce)
            setStatusText(QStringLiteral("Ready"));
    }
}

QCoro::Task<> AppViewModel::push(ExtractedTask task)
{
    // One ticket per task: a second press while its push runs is not sent.
    if (!m_config || m_tasks.isPushing(task.id))
        co_return;
    const auto target = pushTargetOrError(false);
    if (!target || !m_tasks.task(task.id))
        co_return;
    // Beside a recording or a transcription the status line stays theirs: the card shows the
    // pushed mark, and a failure its alert.
    const std::optional<quint64> work = beginWork(pushingStatus(task));
    m_tasks.setPushing(task.id, true);
    QPointer<AppViewModel> self(this);
    QCoro::Task<TicketOutcome> creating = createTicket(task, target->first, target->second);
    const TicketOutcome outcome = co_await std::move(creating);
    if (!self)
        co_return;
    m_tasks.setPushing(task.id, false);
    reportPush(outcome, work.has_value(), [&](const TicketResult &result) {
        m_tasks.edit(task.id, [&](ExtractedTask &queued) {
            queued.pushed = true;
            queued.pushedURL = result.url;
        });
    });
    endWork(work);
}

QCoro::Task<> AppViewModel::pushMeetingTask(ExtractedTask task, QUuid meetingID)
{
    if (!m_config || m_pushingMeetingTasks.contains(task.id))
        co_return;
    const auto target = pushTargetOrError(true);
    if (!target)
        co_return;
    const std::optional<quint64> work = beginWork(pushingStatus(task));
    m_pushingMeetingTasks.insert(task.id);
    Q_EMIT meetingTaskPushingChanged();
    QPointer<AppViewModel> self(this);
    QCoro::Task<TicketOutcome> creating = createTicket(task, target->first, target->second);
    const TicketOutcome outcome = co_await std::move(creating);
    if (!self)
        co_return;
    m_pushingMeetingTasks.remove(task.id);
    Q_EMIT meetingTaskPushingChanged();
    reportPush(outcome, work.has_value(), [&](const TicketResult &result) {
        m_services.meetingStore.mutate(meetingID, [&](Meeting &meeting) {
            if (!meeting.tasks)
                return;
            for (ExtractedTask &stored : *meeting.tasks) {
                if (stored.id == task.id) {
                    stored.pushed = true;
                    stored.pushedURL = result.url;
                    break;
                }
            }
        });
    });
    endWork(work);
}

// --- tracker pickers

QCoro::Task<> AppViewModel::onSystemChange()
{
    const quint64 generation = ++m_systemGeneration;
    setProjects({});
    setAssignees({});
    setProjectId({});
    setDefaultAssigneeId({});
    if (!m_system || !m_config)
        co_return;
    const TicketSystem system = *m_system;
    m_config->loadSecrets();
    QPointer<AppViewModel> self(this);
    QList<Option> projects;
    try {
        projects = co_await m_ticketClient->listProjects(system);
    } catch (const AppError &error) {
        // A look-up overtaken by a later tracker choice says nothing.
        if (self && generation == m_systemGeneration)
            setErrorMessage(QStringLiteral("Could not load ") + label(system) + QStringLiteral(" projects: ") +
                            error.message());
        co_return;
    }
    if (!self || generation != m_systemGeneration)
        co_return;
    setProjects(projects);
    co_await loadAssignees();
}

QCoro::Task<> AppViewModel::loadAssignees()
{
    if (!m_system || !m_config)
        co_return;
    const quint64 systemGeneration = m_systemGeneration;
    const quint64 generation = ++m_assigneeGeneration;
    QPointer<AppViewModel> self(this);
    const std::optional<QString> projectId = m_projectId.isEmpty() ? std::nullopt : std::optional(m_projectId);
    QCoro::Task<QList<Option>> listing = m_ticketClient->listAssignees(*m_system, projectId);
    QList<Option> assignees;
    try {
        assignees = co_await std::move(listing);
    } catch (const AppError &) {
        assignees.clear();
    }
    if (self && generation == m_assigneeGeneration && systemGeneration == m_systemGeneration)
        setAssignees(assignees);
}

// --- the queue

void AppViewModel::addTask(const TranscriptSegment &segment)
{
    ExtractedTask task;
    task.title = Graphemes::left(segment.text, 80);
    task.description = QStringLiteral("From the meeting: \"") + segment.text + u'"';
    task.priority = Priority::medium;
    task.type = TaskType::task;
    task.sourceTimecode = segment.timecode();
    task.sourceSpeaker = segment.speaker == Speaker::you ? QStringLiteral("You") : QStringLiteral("Call");
    m_tasks.prepend(task);
    setStatusText(QStringLiteral("Added task from ") + segment.timecode());
}

void AppViewModel::deleteTask(const QUuid &id)
{
    m_tasks.remove(id);
}

bool AppViewModel::setTaskField(const QString &taskId, const QString &field, const QVariant &value)
{
    const QString text = value.toString();
    std::function<void(ExtractedTask &)> change;
    if (field == QLatin1String("title")) {
        change = [text](ExtractedTask &task) { task.title = text; };
    } else if (field == QLatin1String("description")) {
        change = [text](ExtractedTask &task) { task.description = text; };
    } else if (field == QLatin1String("assigneeName")) {
        change = [text](ExtractedTask &task) { task.assigneeName = text; };
    } else if (field == QLatin1String("priority")) {
        const std::optional<Priority> priority = fromRaw<Priority>(text);
        if (!priority)
            return false;
        change = [priority](ExtractedTask &task) { task.priority = *priority; };
    } else if (field == QLatin1String("type")) {
        const std::optional<TaskType> type = fromRaw<TaskType>(text);
        if (!type)
            return false;
        change = [type](ExtractedTask &task) { task.type = *type; };
    } else {
        return false;
    }
    return m_tasks.edit(QUuid::fromString(taskId), change);
}
