#pragma once

#include "AccessibilityTrust.h"
#include "ChatListModel.h"
#include "CoordinatorPorts.h"
#include "MeetingDetector.h"
#include "MeetingStore.h"
#include "OnDeviceModel.h"
#include "TaskListModel.h"
#include "TranscriptModel.h"
#include "TranscriptionService.h"
#include "UpdateChecker.h"
#include "UrlOpener.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppConfig;
class QNetworkAccessManager;
class QSettings;
class Summarizer;

// What the coordinator drives. The application object creates the real services once and
// hands them over; tests hand fakes. Everything referenced must outlive the coordinator.
struct CoordinatorServices {
    QSettings &defaults;               // user defaults: the cached user, "didFirstTranscript"
    QNetworkAccessManager &network;    // the shared HTTP client
    TranscriptionService *transcription; // its published state, for the views; may be null in tests
    MeetingDetector &detector;
    MeetingStore &meetingStore;
    RecordingControl &recorder;
    SpeechTranscriber &transcriber;
    CallReader &calls;
    WakeLock &wakeLock;
    Notifier &notifier;
    UpdateChecker &updateChecker;
    UrlOpener &urlOpener; // the default browser, for the update's download page
    std::function<std::unique_ptr<Summarizer>(AppConfig &)> makeSummarizer;       // called by configure
    std::function<std::unique_ptr<TicketClient>(AppConfig &)> makeTicketClient;   // called by configure
};

// How long the coordinator waits; tests shorten them.
struct CoordinatorTimings {
    std::chrono::milliseconds leaveWatchInterval{3000}; // between two "still in a call?" reads
    double speakerTolerance = 4.0;                     // seconds, for naming call lines from the timeline
    std::chrono::milliseconds updateInterval{14400 * 1000}; // between two update checks
    // The detector's verdict flaps: meeting clients release and take the microphone as their
    // users mute and unmute, and other programs take it for a moment. A meeting is recorded by
    // itself once the verdict has held this long: joining a call takes the microphone for good,
    // while a level meter, a voice note or a client toggling mute lets go within a second or
    // two; at worst the recording misses the first greeting.
    std::chrono::milliseconds meetingStartHold{3000};
    // A recording stops by itself once the meeting has been over this long: it bridges a mute,
    // an unmute or a switch of devices, and a recording that outlives the call keeps only a few
    // seconds of silence.
    std::chrono::milliseconds meetingEndGrace{5000};
};

// The coordinator of the whole application: owns the state the views show and bind (phase,
// status line, live transcript, task queue, assistant conversation, tracker choice, offered
// update) and the operations they call (recording, transcription, summaries, extraction,
// pushes, the assistant). One instance lives for the whole run. Main thread only; the
// asynchronous operations resume there.
class AppViewModel : public QObject {
    Q_OBJECT
    // What the views read of the coordinator in QML; the cards in src/ui and the tests use the
    // C++ accessors below.
    Q_PROPERTY(ChatListModel *chat READ chatModel CONSTANT)
    Q_PROPERTY(bool isChatting READ isChatting NOTIFY isChattingChanged)
    Q_PROPERTY(bool includeMic READ includeMic WRITE setIncludeMic NOTIFY includeMicChanged)
    Q_PROPERTY(bool autoMode READ autoMode WRITE setAutoMode NOTIFY autoModeChanged)
    Q_PROPERTY(QVariant errorMessage READ errorMessageValue NOTIFY errorMessageChanged)
    Q_PROPERTY(QVariant availableUpdate READ availableUpdateValue NOTIFY availableUpdateChanged)
    Q_PROPERTY(TranscriptionService *transcription READ transcription CONSTANT)
    Q_PROPERTY(MeetingStore *meetingStore READ meetingStore CONSTANT)

public:
    enum class Phase { Idle, Recording, Transcribing, Ready, Working };
    Q_ENUM(Phase)

    explicit AppViewModel(CoordinatorServices services, CoordinatorTimings timings = {},
                          std::function<QDateTime()> now = &QDateTime::currentDateTime, QObject *parent = nullptr);
    ~AppViewModel() override;

    // --- published state
    Phase phase() const { return m_phase; }
    QString statusText() const { return m_statusText; }
    TranscriptModel *transcriptModel() { return &m_transcript; }
    const Transcript &transcriptValue() const { return m_transcript.transcript(); }
    bool hasTranscript() const { return !m_transcript.transcript().segments.isEmpty(); }
    TaskListModel *taskModel() { return &m_tasks; }
    QList<ExtractedTask> taskList() const { return m_tasks.tasks(); }
    bool isExtracting() const { return m_isExtracting; }
    std::optional<int> lastExtractCount() const { return m_lastExtractCount; }
    QString summary() const { return m_summary; }
    bool isSummarizing() const { return m_isSummarizing; }
    ChatListModel *chatModel() { return &m_chat; }
    bool isChatting() const { return m_isChatting; }
    std::optional<QString> detectedSpeaker() const { return m_detectedSpeaker; }
    std::optional<TicketSystem> ticketSystem() const { return m_system; }
    void setTicketSystem(std::optional<TicketSystem> system);
    QList<Option> projects() const { return m_projects; }
    QList<Option> assignees() const { return m_assignees; }
    QString projectId() const { return m_projectId; }
    void setProjectId(const QString &id);
    QString defaultAssigneeId() const { return m_defaultAssigneeId; }
    void setDefaultAssigneeId(const QString &id);
    bool includeMic() const { return m_includeMic; }
    void setIncludeMic(bool on);
    bool autoMode() const { return m_autoMode; }
    void setAutoMode(bool on);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    std::optional<AppUpdate> update() const { return m_availableUpdate; }
    // Whether speaker names can be read, as last read (see refreshAccessibility).
    bool canDiarize() const { return m_trust.isTrusted(); }
    // Reads the accessibility grant again off the main thread; a changed answer is announced
    // by stateChanged.
    void refreshAccessibility();
    // The grant as the whole application reads it: the settings read and ask through it too.
    AccessibilityTrust &accessibilityTrust() { return m_trust; }

    TranscriptionService *transcription() const { return m_services.transcription; }
    MeetingDetector *detector() const { return &m_services.detector; }
    MeetingStore *meetingStore() const { return &m_services.meetingStore; }
    OnDeviceModel *localModel() const;
    Summarizer *summarizer() const { return m_summarizer.get(); }
    UpdateChecker &updateChecker() { return m_services.updateChecker; }

    // --- configuration and update offer
    void configure(AppConfig &config);
    Q_INVOKABLE void openUpdate();
    Q_INVOKABLE void postponeUpdate();
    void setAvailableUpdate(std::optional<AppUpdate> update);
    Q_INVOKABLE void clearError();
    // Prepares the speech model of the accuracy setting again, after it could not be set up.
    Q_INVOKABLE void retryModelSetup();
    // Shows a failure that arose outside the coordinator's own operations (a settings or
    // meetings file that could not be read or written) in the error alert.
    void reportError(const QString &message);

    // --- recording road
    void toggleRecording();
    void cancelTranscription();
    SpeakerNaming naming(const QStringList &attendees) const;
    // The signed-in user's first name, or "You".
    QString selfName() const;

    // --- tasks, summaries, pushes
    QCoro::Task<> extractTasks();
    QCoro::Task<QList<ExtractedTask>> extractTasks(Meeting meeting);
    QCoro::Task<> summarize();
    QCoro::Task<> push(ExtractedTask task);
    QCoro::Task<> pushMeetingTask(ExtractedTask task, QUuid meetingID);
    QCoro::Task<> onSystemChange();
    QCoro::Task<> loadAssignees();
    void addTask(const TranscriptSegment &segment);
    void deleteTask(const QUuid &id);
    // Edits a queued task's field (a role name: title, description, priority, type,
    // assigneeName); false for an unknown task, field or value.
    bool setTaskField(const QString &taskId, const QString &field, const QVariant &value);
    bool isPushingMeetingTask(const QUuid &taskId) const { return m_pushingMeetingTasks.contains(taskId); }

    // --- assistant
    QCoro::Task<> sendChat(QString text);
    void clearChat();
    // The system prompt of the next question: the live meeting and the saved ones, within budget.
    QString chatSystemPrompt() const;

    // --- entry points for the views: start the operation, log a failure
    void beginExtractTasks();
    void beginSummarize();
    void beginPush(const QString &taskId);
    void beginSystemChange();
    void beginLoadAssignees();
    void beginSendChat(const QString &text);
    void addTaskFrom(const QString &segmentId);
    void deleteTaskById(const QString &taskId);

    // The model name the accuracy setting names; `otherwise` for a value that is none of the three.
    static QString modelName(const QString &accuracyLevel, const QString &otherwise);
    // The status line after a stop.
    static QString stopStatus(int lines, qint64 systemFrames, float systemPeak);
    // What the alert says of tracks that ended before the stop of a recording that ran
    // `recordedSeconds`; none when both ran to the stop.
    static std::optional<QString> interruptionMessage(const RecordingResult &recording, double recordedSeconds);
    // What a push with an empty target says, for `push` (queue) or `pushMeetingTask`.
    static QString missingTargetMessage(TicketSystem system, bool fromMeeting);

signals:
    void phaseChanged();
    void isChattingChanged();
    void systemChanged();
    void includeMicChanged();
    void autoModeChanged();
    void errorMessageChanged();
    void availableUpdateChanged();
    void meetingTaskPushingChanged();
    // Something a view may read of the coordinator changed. Follows every other signal the
    // coordinator declares, every change of its state that has no signal of its own, every
    // signal of the services it publishes (transcription, detector, meetings store, local
    // model) and every finished change of its transcript and task lists, so a view that
    // recomputes on this one signal misses no input, including one added later.
    void stateChanged();

private:
    struct StopState;

    // Relays every signal `source` declares beyond QObject's own as stateChanged.
    void relayAsStateChange(QObject &source);

    QVariant errorMessageValue() const;
    QVariant availableUpdateValue() const;

    void setPhase(Phase phase);
    void setStatusText(const QString &text);
    void setTranscript(Transcript transcript);
    void setSummary(const QString &summary);
    void setErrorMessage(std::optional<QString> message);
    void setDetectedSpeaker(std::optional<QString> speaker);
    void setProjects(QList<Option> projects);
    void setAssignees(QList<Option> assignees);
    void setIsExtracting(bool on);
    void setIsSummarizing(bool on);
    void setIsChatting(bool on);

    void onMeetingChanged(bool inMeeting);
    void onMeetingSettled();
    void settleMeetingByHand(bool starting);
    // `detected`: for the meeting the detector reports, which is announced once recorded.
    QCoro::Task<> startRecording(bool detected);
    void startSpeakerMonitor();
    void startLeaveWatch();
    QCoro::Task<> leaveWatch(std::shared_ptr<bool> cancelled);
    void beginStop();
    // The stop's steps: end the speaker monitor and the leave watch (giving the speakers they
    // saw), stop the recorder, transcribe, then show the result and keep the meeting.
    QCoro::Task<> stopRecording(std::shared_ptr<StopState> stop);
    std::shared_ptr<SpeakerTimeline> endSpeakerWatch();
    QCoro::Task<Transcript> transcribe(const RecordingResult &recording, std::stop_token cancel);
    // Ends a stop that failed with the alert, in "Ready", with the display let sleep again.
    void failStop(const std::shared_ptr<StopState> &stop, const std::exception_ptr &error);
    void showStopResult(const Transcript &transcript, const RecordingResult &recording,
                        const std::optional<QString> &cutShort);
    void saveStoppedMeeting(const StopState &stop, const Transcript &transcript, bool cutShort);
    Transcript diarize(Transcript transcript, const SpeakerTimeline &timeline) const;
    static QString autoTitle(const MeetingContext &context, const QDateTime &startedAt);
    // Takes what the detector learns of the meeting being recorded.
    void completeRecordedContext(const MeetingContext &context);

    QCoro::Task<> updateLoop();
    QCoro::Task<> prewarm();
    QCoro::Task<> prepareModel(QString model);
    // After each preparation of the speech model: a meeting refused for want of it is recorded
    // once it is ready, and the status line no longer waits for the setup.
    void onModelPrepared();

    // Shows what the summarizer has to say of the last extraction (a refused cloud key) in the alert.
    void tellExtractionNotice();
    QString pushTarget(TicketSystem system) const;
    std::optional<QString> resolveAssignee(const QString &name) const;
    TicketDraft draft(const ExtractedTask &task, TicketSystem system, const QString &target) const;
    // The ticket of one push; a failure's message instead of a result.
    struct TicketOutcome {
        std::optional<TicketResult> result;
        QString failure;
    };
    QCoro::Task<TicketOutcome> createTicket(ExtractedTask task, TicketSystem system, QString target);
    // Marks a created ticket through `markPushed` and, when `announce` and no recording has
    // started meanwhile, says so in the status line; a failure is told in the alert.
    void reportPush(const TicketOutcome &outcome, bool announce,
                    const std::function<void(const TicketResult &)> &markPushed);
    // Checks the tracker and target for a push; gives them, or sets the error and gives nothing.
    std::optional<std::pair<TicketSystem, QString>> pushTargetOrError(bool fromMeeting);

    // Pushes and live extractions move an idle or ready coordinator to `working`, showing
    // `status`, and back; beside a recording or a transcription they leave the phase alone.
    // Gives the work's id when it took the phase. A meeting may start a recording while they
    // run: their end then leaves it be, and its end gives the phase back to them.
    std::optional<quint64> beginWork(const QString &status);
    void endWork(std::optional<quint64> work);
    // The transcribing phase ends in `phase` showing the recording's `result` ("Ready" without
    // one), or in `working` while work that held the phase before the recording still runs: the
    // result is then shown once that work ends.
    void leaveTranscribing(Phase phase, std::optional<QString> result);
    // Records the meeting that began while the last one was transcribed or the speech model
    // was set up, if it is still on.
    void recordMeetingHeldMeanwhile();
    void recordDetectedMeeting();
    // A recording or its transcription runs: the phase and the status line are theirs.
    bool isRecordingOrTranscribing() const { return m_phase == Phase::Recording || m_phase == Phase::Transcribing; }

    // Runs `task` without an awaiting caller and logs how it failed.
    void runDetached(QCoro::Task<> task, const char *what);

    CoordinatorServices m_services;
    CoordinatorTimings m_timings;
    std::function<QDateTime()> m_now;

    Phase m_phase = Phase::Idle;
    QString m_statusText = QStringLiteral("Ready");
    TranscriptModel m_transcript;
    TaskListModel m_tasks;
    bool m_isExtracting = false;
    std::optional<int> m_lastExtractCount;
    QString m_summary;
    bool m_isSummarizing = false;
    ChatListModel m_chat;
    bool m_isChatting = false;
    std::optional<QString> m_detectedSpeaker;
    std::optional<TicketSystem> m_system;
    QList<Option> m_projects;
    QList<Option> m_assignees;
    QString m_projectId;
    QString m_defaultAssigneeId;
    bool m_includeMic = true;
    std::optional<QString> m_errorMessage;
    bool m_autoMode = true;
    std::optional<AppUpdate> m_availableUpdate;
    std::optional<QString> m_dismissedUpdateVersion;

    AccessibilityTrust m_trust;
    AppConfig *m_config = nullptr;
    std::unique_ptr<TicketClient> m_ticketClient;
    std::unique_ptr<Summarizer> m_summarizer;
    QString m_lastAccuracyLevel;
    bool m_inMeeting = false;   // the detector's verdict, as last told
    bool m_meetingHeld = false; // the verdict that automatic recording follows, once settled
    bool m_meetingAwaitsRecording = false; // held during a transcription or the model's setup, not yet recorded
    QTimer m_meetingSettle;     // runs while the verdict differs from the held one

    std::unique_ptr<SpeakerMonitor> m_speakerMonitor;
    std::shared_ptr<bool> m_leaveWatchCancelled; // the running leave watch's stop flag
    std::shared_ptr<StopState> m_stop;            // the running stop; Cancel reaches it
    bool m_isStartingRecording = false;
    quint64 m_recordingCount = 0; // recordings started in this run
    QDateTime m_recordingStartedAt; // of the running or last recording
    MeetingContext m_recordedContext; // of the running or last recording, completed while it runs
    std::optional<QUuid> m_currentMeetingID;

    // Pushes and live extractions holding `working`, oldest first, with their status lines.
    struct HeldWork {
        quint64 id;
        QString status;
    };
    QList<HeldWork> m_heldWork;
    std::optional<QString> m_unshownResult; // the last recording's result line, waiting for that work's end
    quint64 m_workIds = 0;
    // Bumped by every tracker change and every assignee look-up: a late answer of an earlier
    // look-up is dropped.
    quint64 m_systemGeneration = 0;
    quint64 m_assigneeGeneration = 0;
    QSet<QUuid> m_pushingMeetingTasks;
};
