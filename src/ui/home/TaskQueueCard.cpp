/*
 * Backs the task queue card: a proxy over the coordinator's task list that adds per-row roles for
 * QML, and a card that derives the pickers, body and push button from the coordinator's state.
 * Tracker, project and assignee pickers reserve position 0 for none, so their positions are list
 * positions plus one; type and priority pickers have no such entry. The card turns picker
 * positions back into ids or enum values before calling the coordinator. On each stateChanged it
 * first hands the current speaker naming to the proxy, then recomputes its view and emits
 * viewChanged only on a difference.
 */
#include "TaskQueueCard.h"

#include "UrlOpener.h"

#include <QUrl>

using Phase = AppViewModel::Phase;

namespace {

// A raw value with its first letter capitalised: "bug" → "Bug".
QString capitalised(const QString &raw)
{
    // left and mid keep a one-letter value working: "x" → "X"; an empty value is returned
    // unchanged.
    return raw.isEmpty() ? raw : raw.left(1).toUpper() + raw.mid(1);
}

// Position of the option with `id` in a picker whose entry 0 stands for none.
int pickerIndex(const QList<Option> &options, const QString &id)
{
    // An id missing from the list also maps to 0, so a stale selection shows as none.
    if (id.isEmpty())
        return 0;
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options.at(i).id == id)
            return int(i) + 1;
    return 0;
}

QStringList pickerChoices(const QString &none, const QList<Option> &options)
{
    QStringList choices{none};
    for (const Option &option : options)
        choices.append(option.name);
    return choices;
}

// The option id at a picker position; empty for entry 0 or a position out of range.
QString pickerId(const QList<Option> &options, int index)
{
    // With three options, positions 1 to 3 give the ids of options 0 to 2; positions 0, 4 or -1
    // give an empty id.
    return index >= 1 && index <= options.size() ? options.at(index - 1).id : QString();
}

template <typename E>
int caseIndex(const QVariant &raw)
{
    // An unknown or empty raw value falls back to index 0, the first case, since these pickers
    // have no none entry.
    const auto value = fromRaw<E>(raw.toString());
    return value ? int(allCases<E>().indexOf(*value)) : 0;
}

} // namespace

QString TaskCards::ticketLink(const std::optional<QString> &pushedURL)
{
    if (!pushedURL || pushedURL->isEmpty())
        return {};
    // The address comes from the tracker's reply; only a web page is handed to the browser.
    const QUrl url(*pushedURL, QUrl::StrictMode);
    // StrictMode rejects malformed addresses; a relative address, one without a host, or one with
    // any scheme other than http or https yields no link.
    const bool web = url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
    return web ? *pushedURL : QString();
}

QVariant TaskCards::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case TaskIdRole:
        return QIdentityProxyModel::data(index, TaskListModel::IdRole);
    case TypeIndexRole:
        return caseIndex<TaskType>(QIdentityProxyModel::data(index, TaskListModel::TypeRole));
    case PriorityIndexRole:
        return caseIndex<Priority>(QIdentityProxyModel::data(index, TaskListModel::PriorityRole));
    case SourceTextRole: {
        ExtractedTask source;
        // Timecode and speaker are set only when the source row has them; the raw speaker label
        // goes through the current naming, and an absent label becomes an empty string.
        if (const QVariant timecode = QIdentityProxyModel::data(index, TaskListModel::SourceTimecodeRole); !timecode.isNull())
            source.sourceTimecode = timecode.toString();
        if (const QVariant speaker = QIdentityProxyModel::data(index, TaskListModel::SourceSpeakerRole); !speaker.isNull())
            source.sourceSpeaker = m_naming.name(speaker.toString());
        return source.sourceLabel().value_or(QString());
    }
    case TicketLinkRole: {
        const QVariant url = QIdentityProxyModel::data(index, TaskListModel::PushedURLRole);
        // A null URL becomes nullopt, which ticketLink turns into an empty string.
        return ticketLink(url.isNull() ? std::nullopt : std::optional<QString>(url.toString()));
    }
    }
    return QIdentityProxyModel::data(index, role);
}

void TaskCards::setNaming(const SpeakerNaming &naming)
{
    // An equal naming emits nothing; otherwise every row's source text is marked changed, since
    // any speaker's name may differ. An empty model emits nothing.
    if (naming == m_naming)
        return;
    m_naming = naming;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {SourceTextRole});
}

QHash<int, QByteArray> TaskCards::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(TaskIdRole, "taskId");
    names.insert(TypeIndexRole, "typeIndex");
    names.insert(PriorityIndexRole, "priorityIndex");
    names.insert(SourceTextRole, "sourceText");
    names.insert(TicketLinkRole, "ticketLink");
    return names;
}

TaskQueueCard::TaskQueueCard(AppViewModel &vm, UrlOpener &urlOpener, QObject *parent)
    : QObject(parent), m_vm(vm), m_urlOpener(urlOpener)
{
    // The proxy gets its source and a naming before the first view, so its rows already carry
    // speaker names.
    m_cards.setSourceModel(vm.taskModel());
    connect(&vm, &AppViewModel::stateChanged, this, &TaskQueueCard::refresh);
    m_cards.setNaming(naming());
    m_view = viewFor(inputs());
}

TaskQueueView TaskQueueCard::viewFor(const TaskQueueInputs &in)
{
    TaskQueueView view;
    view.countVisible = in.taskCount > 0;
    // 1 gives "1 task", 0 gives "0 tasks", though the count is hidden then.
    view.countText = in.taskCount == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(in.taskCount);

    // No tracker gives 0, "Select…"; otherwise its position in allCases plus one, matching
    // trackerChoices.
    view.trackerIndex = in.system ? int(allCases<TicketSystem>().indexOf(*in.system)) + 1 : 0;
    if (in.system == TicketSystem::linear)
        view.projectTitle = QStringLiteral("Team");
    else if (in.system == TicketSystem::github)
        view.projectTitle = QStringLiteral("Repository");
    else
        view.projectTitle = QStringLiteral("Project");
    view.projectChoices = pickerChoices(QStringLiteral("—"), in.projects);
    view.projectIndex = pickerIndex(in.projects, in.projectId);
    // An empty list disables the picker, leaving only its none entry.
    view.projectEnabled = !in.projects.isEmpty();
    view.assigneeChoices = pickerChoices(QStringLiteral("Unassigned"), in.assignees);
    view.assigneeIndex = pickerIndex(in.assignees, in.defaultAssigneeId);
    view.assigneeEnabled = !in.assignees.isEmpty();

    // Tasks win over an extraction still running; NoneFound shows only when the last extraction
    // count equals 0, and any other value leaves the explainer.
    if (in.taskCount > 0)
        view.body = HomeCards::QueueBody::Tasks;
    else if (in.isExtracting)
        view.body = HomeCards::QueueBody::Extracting;
    else if (in.lastExtractCount == 0)
        view.body = HomeCards::QueueBody::NoneFound;
    else
        view.body = HomeCards::QueueBody::Explainer;
    view.extractingText = in.modelStatus.isEmpty() ? QStringLiteral("Extracting tasks on-device…") : in.modelStatus;

    view.pushTitle = QStringLiteral("Push to %1").arg(in.system ? label(*in.system) : QStringLiteral("tracker"));
    // Pushing needs a chosen tracker and is held off while the coordinator is Working.
    view.pushEnabled = in.system && in.phase != Phase::Working;
    return view;
}

QStringList TaskQueueCard::trackerChoices()
{
    QStringList choices{QStringLiteral("Select…")};
    for (TicketSystem system : allCases<TicketSystem>())
        choices.append(label(system));
    return choices;
}

QStringList TaskQueueCard::typeChoices()
{
    QStringList choices;
    for (TaskType type : allCases<TaskType>())
        choices.append(capitalised(rawValue(type)));
    return choices;
}

QStringList TaskQueueCard::priorityChoices()
{
    QStringList choices;
    for (Priority priority : allCases<Priority>())
        choices.append(capitalised(rawValue(priority)));
    return choices;
}

TaskQueueInputs TaskQueueCard::inputs() const
{
    TaskQueueInputs in;
    in.phase = m_vm.phase();
    in.taskCount = int(m_vm.taskList().size());
    in.isExtracting = m_vm.isExtracting();
    in.lastExtractCount = m_vm.lastExtractCount();
    in.system = m_vm.ticketSystem();
    in.projects = m_vm.projects();
    in.projectId = m_vm.projectId();
    in.assignees = m_vm.assignees();
    in.defaultAssigneeId = m_vm.defaultAssigneeId();
    if (const OnDeviceModel *model = m_vm.localModel())
        in.modelStatus = model->status();
    return in;
}

SpeakerNaming TaskQueueCard::naming() const
{
    return m_vm.naming(m_vm.detector()->context().attendees);
}

void TaskQueueCard::refresh()
{
    m_cards.setNaming(naming());
    const TaskQueueView view = viewFor(inputs());
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void TaskQueueCard::chooseTracker(int index)
{
    // Position 0 and out-of-range positions both mean no tracker.
    const QList<TicketSystem> systems = allCases<TicketSystem>();
    const std::optional<TicketSystem> system =
        index >= 1 && index <= systems.size() ? std::optional(systems.at(index - 1)) : std::nullopt;
    // Choosing the current tracker again returns early, so no system change starts; otherwise the
    // new system is stored before beginSystemChange runs.
    if (system == m_vm.ticketSystem())
        return;
    m_vm.setTicketSystem(system);
    m_vm.beginSystemChange();
}

void TaskQueueCard::chooseProject(int index)
{
    const QString id = pickerId(m_vm.projects(), index);
    // Reselecting the same project skips reloading assignees; a new project stores its id, then
    // starts loading its assignees.
    if (id == m_vm.projectId())
        return;
    m_vm.setProjectId(id);
    m_vm.beginLoadAssignees();
}

void TaskQueueCard::chooseAssignee(int index)
{
    // The assignee is stored even when unchanged, and nothing is loaded after it.
    m_vm.setDefaultAssigneeId(pickerId(m_vm.assignees(), index));
}

void TaskQueueCard::setTitle(const QString &taskId, const QString &title)
{
    m_vm.setTaskField(taskId, QStringLiteral("title"), title);
}

void TaskQueueCard::setType(const QString &taskId, int index)
{
    const QList<TaskType> types = allCases<TaskType>();
    // Positions outside the enum's cases are ignored; position 0 is the first type, not none.
    if (index >= 0 && index < types.size())
        m_vm.setTaskField(taskId, QStringLiteral("type"), rawValue(types.at(index)));
}

void TaskQueueCard::setPriority(const QString &taskId, int index)
{
    const QList<Priority> priorities = allCases<Priority>();
    if (index >= 0 && index < priorities.size())
        m_vm.setTaskField(taskId, QStringLiteral("priority"), rawValue(priorities.at(index)));
}

void TaskQueueCard::deleteTask(const QString &taskId)
{
    m_vm.deleteTaskById(taskId);
}

void TaskQueueCard::push(const QString &taskId)
{
    // Guarded by the stored view, so no push starts without a tracker or while Working.
    if (m_view.pushEnabled)
        m_vm.beginPush(taskId);
}

void TaskQueueCard::openTicket(const QString &taskId)
{
    // A string that doesn't parse as a UUID yields a null UUID; a link is opened only when the
    // task's pushed address passes ticketLink's web check.
    const std::optional<ExtractedTask> task = m_vm.taskModel()->task(QUuid::fromString(taskId));
    const QString link = task ? TaskCards::ticketLink(task->pushedURL) : QString();
    if (!link.isEmpty())
        m_urlOpener.open(QUrl(link));
}
