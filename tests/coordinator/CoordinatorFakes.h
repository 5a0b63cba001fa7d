#pragma once

#include "AppConfig.h"
#include "AppError.h"
#include "AppViewModel.h"
#include "CaptureAccessError.h"
#include "FakeCalendarSource.h"
#include "FakeDesktop.h"
#include "FakeMicrophoneActivity.h"
#include "FakeRunningApps.h"
#include "MemoryKeychain.h"
#include "Summarizer.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>

// QCoro 0.8 moves from the value handed to co_return, so the fakes return copies of their
// scripted values.

// Holds an operation until the test lets it through; open by default.
class Gate : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> pass()
    {
        ++waiting;
        if (closed)
            co_await qCoro(this, &Gate::opened);
        --waiting;
    }
    void open()
    {
        closed = false;
        Q_EMIT opened();
    }

    bool closed = false;
    int waiting = 0;

signals:
    void opened();
};

struct FakeRecorder : RecordingControl {
    QCoro::Task<> start(bool includeMic) override
    {
        ++starts;
        lastIncludeMic = includeMic;
        co_await startGate.pass();
        if (startError && startRefused)
            throw CaptureAccessError(*startError);
        if (startError)
            throw AppError(*startError);
    }
    QCoro::Task<RecordingResult> stop() override
    {
        ++stops;
        co_await stopGate.pass();
        if (stopError)
            throw AppError(*stopError);
        co_return RecordingResult(result);
    }
    QStringList takeUnfinishedTracks() override { return std::exchange(unfinished, {}); }

    Gate startGate, stopGate;
    QStringList unfinished; // a recording the last run did not stop
    int starts = 0, stops = 0;
    bool lastIncludeMic = false;
    std::optional<QString> startError, stopError;
    bool startRefused = false; // the start error is the sound server's refusal
    RecordingResult result = [] {
        RecordingResult made;
        made.systemURL = QStringLiteral("system.wav");
        made.systemFrames = 16000 * 90;
        made.systemPeak = 0.5f;
        return made;
    }();
};

struct FakeTranscriber : SpeechTranscriber {
    bool isModelReady() const override { return ready; }
    // As the service: not ready while a variant loads (held by `prepareGate`), ready once loaded.
    QCoro::Task<> prepare(QString model) override
    {
        prepared.append(model);
        if (prepareGate.closed)
            ready = false;
        co_await prepareGate.pass();
        ready = true;
    }
    QCoro::Task<Transcript> transcribe(RecordingResult, QString model, QString language,
                                       std::optional<QString> folder, std::stop_token stop) override
    {
        ++transcriptions;
        lastStop = stop;
        lastModel = model;
        lastLanguage = language;
        lastFolder = folder;
        co_await gate.pass();
        if (error)
            throw AppError(*error);
        co_return Transcript(transcript);
    }

    bool ready = true;
    Gate gate, prepareGate;
    QStringList prepared;
    int transcriptions = 0;
    QString lastModel, lastLanguage;
    std::optional<QString> lastFolder;
    std::stop_token lastStop;
    std::optional<QString> error;
    Transcript transcript{{{1.0, Speaker::you, QStringLiteral("Hello there"), std::nullopt},
                           {6.0, Speaker::others, QStringLiteral("Hi, ship the release"), std::nullopt}}};
};

struct FakeSpeakerMonitor : SpeakerMonitor {
    void begin() override { begun = true; }
    void stop() override { stopped = true; }
    std::shared_ptr<SpeakerTimeline> timeline() const override { return samples; }

    bool begun = false, stopped = false;
    std::shared_ptr<SpeakerTimeline> samples = std::make_shared<SpeakerTimeline>();
};

struct FakeCallReader : CallReader {
    QCoro::Task<bool> isTrusted(bool ask) override
    {
        ++trustReads;
        asks += ask;
        co_return trusted;
    }
    TrustChanges *trustChanges() override { return &changes; }
    QCoro::Task<std::optional<bool>> isInCall() override
    {
        ++reads;
        co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    std::unique_ptr<SpeakerMonitor> monitor(QStringList roster, SpeakerCallback onDetect) override
    {
        lastRoster = roster;
        report = std::move(onDetect);
        auto made = std::make_unique<FakeSpeakerMonitor>();
        made->samples = timeline;
        lastMonitor = made.get();
        return made;
    }

    bool trusted = false;
    TrustChanges changes; // emit `changed` as the desktop announces a switch of `trusted`
    int trustReads = 0;
    int asks = 0; // reads that asked the desktop to switch access on
    QList<std::optional<bool>> answers; // one per read; absent once they run out
    int reads = 0;
    QStringList lastRoster;
    SpeakerCallback report;
    FakeSpeakerMonitor *lastMonitor = nullptr;
    std::shared_ptr<SpeakerTimeline> timeline = std::make_shared<SpeakerTimeline>();
};

struct FakeWakeLock : WakeLock {
    void acquire(const QString &reason) override
    {
        ++acquires;
        lastReason = reason;
        held = true;
    }
    void release() override { held = false; }
    bool isHeld() const override { return held; }

    bool held = false;
    int acquires = 0;
    QString lastReason;
};

struct FakeNotifier : Notifier {
    struct Post {
        QString title, body, id;
    };
    void post(const QString &title, const QString &body, const QString &id) override { posts.append({title, body, id}); }
    QList<Post> posts;
};

struct FakeTicketClient : TicketClient {
    QCoro::Task<TicketResult> create(TicketDraft draft) override
    {
        drafts.append(draft);
        co_await gate.pass();
        if (error)
            throw AppError(*error);
        co_return TicketResult(result);
    }
    QCoro::Task<QList<Option>> listProjects(TicketSystem system) override
    {
        projectRequests.append(system);
        co_await projectGate.pass();
        if (projectsError)
            throw AppError(*projectsError);
        co_return projects.value(system);
    }
    QCoro::Task<QList<Option>> listAssignees(TicketSystem system, std::optional<QString> projectId) override
    {
        assigneeRequests.append({system, projectId});
        co_return assignees.value(system);
    }

    Gate gate, projectGate;
    QList<TicketDraft> drafts;
    std::optional<QString> error, projectsError;
    TicketResult result{QStringLiteral("ENG-7"), QStringLiteral("https://tracker.test/ENG-7")};
    QHash<TicketSystem, QList<Option>> projects, assignees;
    QList<std::pair<TicketSystem, std::optional<QString>>> assigneeRequests;
    QList<TicketSystem> projectRequests;
};

// The on-device model: a fixed completion per request kind, and a scripted chat reply.
class FakeOnDeviceModel : public OnDeviceModel {
    Q_OBJECT
public:
    QString status() const override { return statusText; }
    QString failure() const override { return failureText; }
    bool isReady() const override { return true; }
    QCoro::Task<> prepare() override
    {
        ++prepares;
        co_return;
    }
    QCoro::Task<QString> complete(QString system, QString) override
    {
        co_await gate.pass();
        co_return QString(system == Summarizer::summaryPrompt() ? summary : tasksReply);
    }
    QCoro::Task<QString> chat(QList<QMap<QString, QString>> messages) override
    {
        co_await chatGate.pass();
        chats.append(messages);
        if (chatError)
            throw AppError(*chatError);
        qsizetype prompt = kTemplateTokens;
        for (const auto &message : messages)
            prompt += tokensOf(message);
        if (prompt >= contextTokens) // as the runtime refuses a prompt the context cannot hold
            throw AppError(QStringLiteral("The AI model could not answer: the prompt is too long for the model: %1 tokens, "
                                          "the context holds %2")
                               .arg(prompt)
                               .arg(contextTokens));
        co_return QString(chatReply);
    }
    QCoro::Task<ChatTokenCount> countChatTokens(QList<QMap<QString, QString>> messages) override
    {
        ++tokenCounts;
        ChatTokenCount count;
        for (const auto &message : messages)
            count.messages.append(tokensOf(message));
        count.limit = contextTokens - kTemplateTokens - kReplyTokens;
        co_return count;
    }

    // A dense tokenizer: one token per character of a message's role and text, three more
    // for the template's markers; three for the reply's opening.
    static qsizetype tokensOf(const QMap<QString, QString> &message)
    {
        return message.value(QStringLiteral("role")).size() + message.value(QStringLiteral("content")).size() + 3;
    }
    static constexpr qsizetype kTemplateTokens = 3;
    static constexpr qsizetype kReplyTokens = 700; // a reply of full length

    Gate gate;     // holds summaries and extractions while closed
    Gate chatGate; // holds the assistant's replies while closed
    int prepares = 0;
    QString statusText, failureText; // announce a change with statusChanged
    QString summary = QStringLiteral("## Summary\nShip it.");
    QString tasksReply = QStringLiteral(R"({"tasks":[{"title":"Ship the release"},{"title":"Write notes"}]})");
    QString chatReply = QStringLiteral("  The answer.\n");
    std::optional<QString> chatError;
    qsizetype contextTokens = 1 << 20; // positions the model holds
    int tokenCounts = 0;
    QList<QList<QMap<QString, QString>>> chats;
};

// A speech engine that is never asked for anything: the coordinator's transcriber fake does the
// transcribing; the service only has to report a loaded model.
class IdleSpeechEngine final : public SpeechEngine {
public:
    QList<QList<RecognizedSegment>> transcribe(const QString &, const TrackDecoding &, std::stop_token) override
    {
        return {};
    }
    double completedFraction() const override { return 0; }
};

class IdleSpeechLoader final : public SpeechEngineLoader {
public:
    QCoro::Task<std::shared_ptr<SpeechEngine>> load(SpeechEngineConfig, DownloadProgress) override
    {
        if (failure)
            throw AppError(*failure);
        co_return std::make_shared<IdleSpeechEngine>();
    }
    std::optional<QString> failure; // why loading fails, as the downloader says it
};

// A coordinator over fakes, with millisecond intervals and an empty meetings store, or one
// that opens a workspace whose "meetings.json" holds `storedMeetings`.
struct CoordinatorFixture {
    explicit CoordinatorFixture(QUrl productSite = {}, CoordinatorTimings timing = timings(),
                                const QByteArray &storedMeetings = {})
        : timing(timing), workspaceWritten(writeWorkspace(storedMeetings)), updates(network, std::move(productSite))
    {
        for (const Meeting &meeting : QList<Meeting>(store.meetings()))
            store.remove(meeting);
    }

    CoordinatorServices services()
    {
        return CoordinatorServices{
            defaults, network, nullptr, detector, store, recorder, transcriber, calls, wakeLock, notifier, updates,
            urlOpener,
            [this](AppConfig &config) {
                ++summarizersMade;
                auto local = std::make_unique<FakeOnDeviceModel>();
                model = local.get();
                return std::make_unique<Summarizer>(config, network, std::move(local));
            },
            [this](AppConfig &config) -> std::unique_ptr<TicketClient> {
                if (makeTicketClient)
                    return makeTicketClient(config);
                auto client = std::make_unique<FakeTicketClient>();
                tickets = client.get();
                return client;
            }};
    }

    static CoordinatorTimings timings()
    {
        using namespace std::chrono_literals;
        return {5ms, 4.0, 40ms, 20ms, 20ms};
    }

    // Writes the file the store opens (no sample meeting is added to it); false when none is.
    bool writeWorkspace(const QByteArray &storedMeetings)
    {
        if (storedMeetings.isEmpty())
            return false;
        defaults.setValue(QStringLiteral("didSeedSampleMeeting"), true);
        QDir().mkpath(dir.filePath(QStringLiteral("Quorvella")));
        QFile file(dir.filePath(QStringLiteral("Quorvella/meetings.json")));
        return file.open(QIODevice::WriteOnly) && file.write(storedMeetings) == storedMeetings.size();
    }

    CoordinatorTimings timing;
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    bool workspaceWritten; // before the store opens it
    MemoryKeychain keychain;
    QNetworkAccessManager network;
    FakeMicrophoneActivity microphone;
    FakeRunningApps apps;
    FakeCalendarSource calendar;
    MeetingDetector detector{microphone, apps, calendar};
    MeetingStore store{defaults, dir.path()};
    FakeRecorder recorder;
    FakeTranscriber transcriber;
    FakeCallReader calls;
    FakeWakeLock wakeLock;
    FakeNotifier notifier;
    UpdateChecker updates;
    FakeUrlOpener urlOpener;
    int summarizersMade = 0;
    FakeOnDeviceModel *model = nullptr;
    FakeTicketClient *tickets = nullptr;
    // Set before configure to drive real trackers instead of the fake client.
    std::function<std::unique_ptr<TicketClient>(AppConfig &)> makeTicketClient;
    AppConfig config{defaults, keychain, dir.path()};
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(9, 30));
    AppViewModel vm{services(), timing, [this] { return now; }};
};
