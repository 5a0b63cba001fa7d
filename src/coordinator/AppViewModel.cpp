#include "AppViewModel.h"

#include "AppConfig.h"
#include "AppError.h"
#include "Summarizer.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QMetaMethod>

AppViewModel::AppViewModel(CoordinatorServices services, CoordinatorTimings timings,
                           std::function<QDateTime()> now, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_timings(timings), m_now(std::move(now)),
      m_trust([&calls = m_services.calls](bool ask) { return calls.isTrusted(ask); }, m_services.calls.trustChanges())
{
    // Views that observe only the coordinator learn of every change through stateChanged.
    relayAsStateChange(*this);
    relayAsStateChange(m_services.detector);
    relayAsStateChange(m_services.meetingStore);
    for (QAbstractItemModel *list : std::initializer_list<QAbstractItemModel *>{&m_transcript, &m_tasks}) {
        // Finished changes only: a view reading a list in the middle of one would see half of it.
        connect(list, &QAbstractItemModel::rowsInserted, this, &AppViewModel::stateChanged);
        connect(list, &QAbstractItemModel::rowsRemoved, this, &AppViewModel::stateChanged);
        connect(list, &QAbstractItemModel::rowsMoved, this, &AppViewModel::stateChanged);
        connect(list, &QAbstractItemModel::modelReset, this, &AppViewModel::stateChanged);
        connect(list, &QAbstractItemModel::layoutChanged, this, &AppViewModel::stateChanged);
        connect(list, &QAbstractItemModel::dataChanged, this, &AppViewModel::stateChanged);
    }
    connect(&m_trust, &AccessibilityTrust::trustedChanged, this, &AppViewModel::stateChanged);
    connect(&m_services.detector, &MeetingDetector::contextChanged, this, &AppViewModel::completeRecordedContext);
    m_meetingSettle.setSingleShot(true);
    connect(&m_meetingSettle, &QTimer::timeout, this, &AppViewModel::onMeetingSettled);
    m_trust.refresh();
    if (TranscriptionService *transcription = m_services.transcription) {
        relayAsStateChange(*transcription);
        connect(transcription, &TranscriptionService::saveFailed, this, &AppViewModel::reportError);
    }
    // A meetings file that could not be written or read is the user's to know.
    connect(&m_services.meetingStore, &MeetingStore::failed, this, &AppViewModel::reportError);
    if (const std::optional<QString> problem = m_services.meetingStore.loadProblem())
        setErrorMessage(*problem);
}

AppViewModel::~AppViewModel()
{
    if (m_speakerMonitor)
        m_speakerMonitor->stop();
    if (m_leaveWatchCancelled)
        *m_leaveWatchCancelled = true;
}

// --- published state

QVariant AppViewModel::errorMessageValue() const
{
    return m_errorMessage ? QVariant(*m_errorMessage) : QVariant();
}

QVariant AppViewModel::availableUpdateValue() const
{
    if (!m_availableUpdate)
        return {};
    return QVariantMap{{QStringLiteral("version"), m_availableUpdate->version},
                       {QStringLiteral("notes"), m_availableUpdate->notes},
                       {QStringLiteral("url"), m_availableUpdate->url}};
}

void AppViewModel::relayAsStateChange(QObject &source)
{
    const QMetaMethod stateChange = QMetaMethod::fromSignal(&AppViewModel::stateChanged);
    const QMetaObject *meta = source.metaObject();
    // QObject's own signals (destroyed, objectNameChanged) are no change of state.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method != stateChange)
            connect(&source, method, this, stateChange);
    }
}

void AppViewModel::refreshAccessibility()
{
    m_trust.refresh();
}

OnDeviceModel *AppViewModel::localModel() const
{
    return m_summarizer ? &m_summarizer->local() : nullptr;
}

void AppViewModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void AppViewModel::setStatusText(const QString &text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    Q_EMIT stateChanged();
}

void AppViewModel::setTranscript(Transcript transcript)
{
    const bool had = hasTranscript();
    m_transcript.setTranscript(std::move(transcript));
    if (had != hasTranscript())
        Q_EMIT stateChanged();
}

void AppViewModel::setSummary(const QString &summary)
{
    if (m_summary == summary)
        return;
    m_summary = summary;
    Q_EMIT stateChanged();
}

void AppViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void AppViewModel::setDetectedSpeaker(std::optional<QString> speaker)
{
    if (m_detectedSpeaker == speaker)
        return;
    m_detectedSpeaker = std::move(speaker);
    Q_EMIT stateChanged();
}

void AppViewModel::setProjects(QList<Option> projects)
{
    if (m_projects == projects)
        return;
    m_projects = std::move(projects);
    Q_EMIT stateChanged();
}

void AppViewModel::setAssignees(QList<Option> assignees)
{
    if (m_assignees == assignees)
        return;
    m_assignees = std::move(assignees);
    Q_EMIT stateChanged();
}

void AppViewModel::setIsExtracting(bool on)
{
    if (m_isExtracting == on)
        return;
    m_isExtracting = on;
    Q_EMIT stateChanged();
}

void AppViewModel::setIsSummarizing(bool on)
{
    if (m_isSummarizing == on)
        return;
    m_isSummarizing = on;
    Q_EMIT stateChanged();
}

void AppViewModel::setIsChatting(bool on)
{
    if (m_isChatting == on)
        return;
    m_isChatting = on;
    Q_EMIT isChattingChanged();
}

void AppViewModel::setTicketSystem(std::optional<TicketSystem> system)
{
    if (m_system == system)
        return;
    m_system = system;
    Q_EMIT systemChanged();
}

void AppViewModel::setProjectId(const QString &id)
{
    if (m_projectId == id)
        return;
    m_projectId = id;
    Q_EMIT stateChanged();
}

void AppViewModel::setDefaultAssigneeId(const QString &id)
{
    if (m_defaultAssigneeId == id)
        return;
    m_defaultAssigneeId = id;
    Q_EMIT stateChanged();
}

void AppViewModel::setIncludeMic(bool on)
{
    if (m_includeMic == on)
        return;
    m_includeMic = on;
    Q_EMIT includeMicChanged();
}

void AppViewModel::setAutoMode(bool on)
{
    if (m_autoMode == on)
        return;
    m_autoMode = on;
    Q_EMIT autoModeChanged();
}

void AppViewModel::clearError()
{
    setErrorMessage(std::nullopt);
}

void AppViewModel::reportError(const QString &message)
{
    setErrorMessage(message);
}

void AppViewModel::runDetached(QCoro::Task<> task, const char *what)
{
    [](QCoro::Task<> task, const char *what) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception &error) {
            logFailure(what, error);
        }
    }(std::move(task), what);
}

// --- configuration

QString AppViewModel::modelName(const QString &accuracyLevel, const QString &otherwise)
{
    switch (fromRaw<AccuracyLevel>(accuracyLevel).value_or(AccuracyLevel::accurate)) {
    case AccuracyLevel::fastest: return QStringLiteral("small");
    case AccuracyLevel::balanced: return QStringLiteral("large-v3_turbo_954MB");
    case AccuracyLevel::accurate: break;
    }
    return fromRaw<AccuracyLevel>(accuracyLevel) ? QStringLiteral("large-v3") : otherwise;
}

void AppViewModel::configure(AppConfig &config)
{
    if (m_config)
        return;
    m_config = &config;
    m_ticketClient = m_services.makeTicketClient(config);
    m_summarizer = m_services.makeSummarizer(config);
    relayAsStateChange(m_summarizer->local());

    // A change of the accuracy setting prepares its model; the value current now is the prewarm's.
    m_lastAccuracyLevel = config.accuracyLevel();
    connect(&config, &AppConfig::accuracyLevelChanged, this, [this] {
        const QString level = m_config->accuracyLevel();
        if (level == m_lastAccuracyLevel)
            return;
        m_lastAccuracyLevel = level;
        runDetached(prepareModel(modelName(level, QStringLiteral("large-v3_turbo_954MB"))), "model preparation");
    });

    connect(&m_services.detector, &MeetingDetector::isInMeetingChanged, this, &AppViewModel::onMeetingChanged);
    onMeetingChanged(m_services.detector.isInMeeting());

    // Capture from the sound server and desktop notifications need no grant on Linux, so
    // there is no permission to ask for here.

    // A recording the last run did not live to stop: its tracks stay where they are.
    if (const QStringList kept = m_services.recorder.takeUnfinishedTracks(); !kept.isEmpty()) {
        QStringList names;
        for (const QString &path : kept)
            names << QFileInfo(path).fileName();
        setErrorMessage(tr("The last recording was cut off when Quorvella ended without stopping it. "
                           "Its tracks were kept in %1 (%2).")
                            .arg(QFileInfo(kept.first()).path(), names.join(QStringLiteral(", "))));
    }

    runDetached(updateLoop(), "update loop");
    runDetached(prewarm(), "prewarm");
    m_services.detector.start();
}

void AppViewModel::retryModelSetup()
{
    if (m_config)
        runDetached(prepareModel(modelName(m_config->accuracyLevel(), QStringLiteral("large-v3"))), "model preparation");
}

QCoro::Task<> AppViewModel::prepareModel(QString model)
{
    QPointer<AppViewModel> self(this);
    try {
        QCoro::Task<> preparing = m_services.transcriber.prepare(model);
        co_await preparing;
    } catch (const AppError &) {
        // The transcription service shows its own status.
    } catch (const TranscriptionCancelled &) {
        co_return; // the app is ending, or another variant is wanted
    }
    if (self)
        onModelPrepared();
}

QCoro::Task<> AppViewModel::prewarm()
{
    QPointer<AppViewModel> self(this);
    try {
        const QString model = modelName(m_config->accuracyLevel(), QStringLiteral("large-v3"));
        QCoro::Task<> preparing = m_services.transcriber.prepare(model);
        co_await preparing;
    } catch (const AppError &error) {
        logFailure("model prewarm", error);
    } catch (const TranscriptionCancelled &) {
        co_return; // the app is ending
    }
    if (!self)
        co_return;
    onModelPrepared();
    try {
        OnDeviceModel &local = m_summarizer->local();
        co_await local.prepare();
    } catch (const AppError &error) {
        logFailure("task model prewarm", error);
    }
}

QCoro::Task<> AppViewModel::updateLoop()
{
    QPointer<AppViewModel> self(this);
    UpdateChecker &checker = m_services.updateChecker;
    const auto interval = m_timings.updateInterval;
    while (self) {
        const std::optional<AppUpdate> update = co_await checker.check();
        if (!self)
            co_return;
        if (update && update->version != m_dismissedUpdateVersion)
            setAvailableUpdate(update);
        co_await QCoro::sleepFor(interval);
    }
}

// --- update offer

void AppViewModel::setAvailableUpdate(std::optional<AppUpdate> update)
{
    if (m_availableUpdate == update)
        return;
    m_availableUpdate = std::move(update);
    Q_EMIT availableUpdateChanged();
}

void AppViewModel::postponeUpdate()
{
    m_dismissedUpdateVersion = m_availableUpdate ? std::optional(m_availableUpdate->version) : std::nullopt;
    setAvailableUpdate(std::nullopt);
}

void AppViewModel::openUpdate()
{
    if (m_availableUpdate)
        m_services.urlOpener.open(m_availableUpdate->url);
    setAvailableUpdate(std::nullopt);
}

// --- entry points for QML

void AppViewModel::beginExtractTasks()
{
    runDetached(extractTasks(), "task extraction");
}

void AppViewModel::beginSummarize()
{
    runDetached(summarize(), "summary");
}

void AppViewModel::beginPush(const QString &taskId)
{
    if (const std::optional<ExtractedTask> task = m_tasks.task(QUuid::fromString(taskId)))
        runDetached(push(*task), "push");
}

void AppViewModel::beginSystemChange()
{
    runDetached(onSystemChange(), "tracker change");
}

void AppViewModel::beginLoadAssignees()
{
    runDetached(loadAssignees(), "assignee list");
}

void AppViewModel::beginSendChat(const QString &text)
{
    runDetached(sendChat(text), "assistant");
}

void AppViewModel::addTaskFrom(const QString &segmentId)
{
    if (const std::optional<TranscriptSegment> segment = m_transcript.segment(segmentId))
        addTask(*segment);
}

void AppViewModel::deleteTaskById(const QString &taskId)
{
    deleteTask(QUuid::fromString(taskId));
}
