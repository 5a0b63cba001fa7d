// The Home cards' texts and enable rules, as tables over the coordinator's states.

#include "InlineMarkdown.h"
#include "RecordCard.h"
#include "SummaryCard.h"
#include "TaskQueueCard.h"
#include "Theme.h"
#include "TranscriptCard.h"

#include <QTest>

using Phase = AppViewModel::Phase;
using Pill = HomeCards::PillMode;
using Body = HomeCards::QueueBody;


namespace {
const QList<Phase> allPhases{Phase::Idle, Phase::Recording, Phase::Transcribing, Phase::Ready, Phase::Working};

const char *phaseName(Phase phase)
{
    return QMetaEnum::fromType<Phase>().valueToKey(int(phase));
}
} // namespace

class HomeRulesTest : public QObject {
    Q_OBJECT

private slots:
    void recordButtonAndPill_data();
    void recordButtonAndPill();
    void recordCardLines_data();
    void recordCardLines();
    void detectionLine_data();
    void detectionLine();
    void transcriptCard_data();
    void transcriptCard();
    void speakerNames_data();
    void speakerNames();
    void transcriptLineIsPlainText();
    void sampleMeetingNeedsExactTag();
    void summaryCard_data();
    void summaryCard();
    void taskQueueBody_data();
    void taskQueueBody();
    void taskQueuePickersAndPush_data();
    void taskQueuePickersAndPush();
    void pickerEntries();
    void ticketLink_data();
    void ticketLink();
};

void HomeRulesTest::recordButtonAndPill_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("modelReady");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("micEnabled");
    QTest::addColumn<Pill>("pill");
    QTest::addColumn<QString>("pillText");

    struct Row {
        Phase phase;
        const char *title;
        const char *symbol;
        bool live;
        bool enabledWhenReady;
        bool enabledWhenNotReady;
        Pill pill;
        const char *pillText; // status "Extracting tasks…", service status "Transcribing 40%"
    };
    const Row rows[] = {
        {Phase::Idle, "Start recording", "record.circle", false, true, false, Pill::Quiet, "Extracting tasks…"},
        {Phase::Ready, "Start recording", "record.circle", false, true, false, Pill::Quiet, "Extracting tasks…"},
        {Phase::Working, "Start recording", "record.circle", false, true, false, Pill::Busy, "Extracting tasks…"},
        {Phase::Recording, "Stop & transcribe", "stop.fill", true, true, true, Pill::Live, "Recording"},
        {Phase::Transcribing, "Cancel transcription", "xmark.circle.fill", true, true, true, Pill::Busy,
         "Transcribing 40%"},
    };
    for (const Row &row : rows)
        for (bool ready : {true, false})
            QTest::addRow("%s, model %s", phaseName(row.phase), ready ? "ready" : "not ready")
                << row.phase << ready << QString::fromUtf8(row.title) << QString::fromUtf8(row.symbol) << row.live
                << (ready ? row.enabledWhenReady : row.enabledWhenNotReady) << (row.phase != Phase::Recording)
                << row.pill << QString::fromUtf8(row.pillText);
}

void HomeRulesTest::recordButtonAndPill()
{
    QFETCH(Phase, phase);
    QFETCH(bool, modelReady);
    RecordCardInputs in;
    in.phase = phase;
    in.modelReady = modelReady;
    in.statusText = QStringLiteral("Extracting tasks…");
    in.transcriptionStatus = QStringLiteral("Transcribing 40%");
    const RecordCardView view = RecordCard::viewFor(in);

    QTEST(view.recordTitle, "title");
    QTEST(view.recordSymbol, "symbol");
    QTEST(view.recordLive, "live");
    QTEST(view.recordEnabled, "enabled");
    QTEST(view.micEnabled, "micEnabled");
    QTEST(view.pillMode, "pill");
    QTEST(view.pillText, "pillText");
    QCOMPARE(view.recordTooltip.isEmpty(), modelReady);
    QCOMPARE(view.progressVisible, phase == Phase::Transcribing);
    QCOMPARE(view.speakerLineVisible, phase == Phase::Recording);
}

void HomeRulesTest::recordCardLines_data()
{
    QTest::addColumn<bool>("modelReady");
    QTest::addColumn<QString>("serviceStatus");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QVariant>("speaker");
    QTest::addColumn<bool>("noticeCopied");
    QTest::addColumn<QString>("modelText");
    QTest::addColumn<QString>("progressLabel");
    QTest::addColumn<QString>("speakerText");
    QTest::addColumn<QString>("noticeTitle");

    const QString hint = QStringLiteral("Turn on speaker names — grant Accessibility, then relaunch");
    QTest::newRow("ready, trusted, speaker known")
        << true << QString() << true << QVariant(QStringLiteral("Dana")) << false
        << "On-device transcription ready" << "Transcribing…" << "Speaking: Dana" << "Recording notice";
    QTest::newRow("ready, trusted, nobody yet")
        << true << QString() << true << QVariant() << true
        << "On-device transcription ready" << "Transcribing…" << "Listening for the active speaker…"
        << "Notice copied — paste in chat";
    QTest::newRow("preparing without status, untrusted never names the speaker")
        << false << QString() << false << QVariant(QStringLiteral("Dana")) << false
        << "Preparing transcription…" << "Transcribing…" << hint << "Recording notice";
    QTest::newRow("service status shown")
        << false << QStringLiteral("Downloading speech model 12%") << true << QVariant() << false
        << "Downloading speech model 12%" << "Downloading speech model 12%" << "Listening for the active speaker…"
        << "Recording notice";
}

void HomeRulesTest::recordCardLines()
{
    QFETCH(QVariant, speaker);
    RecordCardInputs in;
    in.phase = Phase::Recording;
    QFETCH(bool, modelReady);
    in.modelReady = modelReady;
    QFETCH(QString, serviceStatus);
    in.transcriptionStatus = serviceStatus;
    QFETCH(bool, trusted);
    in.accessibilityTrusted = trusted;
    if (speaker.isValid())
        in.detectedSpeaker = speaker.toString();
    QFETCH(bool, noticeCopied);
    in.noticeCopied = noticeCopied;
    const RecordCardView view = RecordCard::viewFor(in);

    QCOMPARE(view.modelReady, modelReady);
    QTEST(view.modelText, "modelText");
    QTEST(view.progressLabel, "progressLabel");
    QCOMPARE(view.speakerTrusted, trusted);
    QTEST(view.speakerText, "speakerText");
    QTEST(view.noticeTitle, "noticeTitle");
    QCOMPARE(view.noticeSymbol, noticeCopied ? QStringLiteral("checkmark") : QStringLiteral("bell.badge"));
}

void HomeRulesTest::detectionLine_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<QVariant>("platform");
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("text");

    const QString watching = QStringLiteral("Watching for meetings (Zoom, Meet, Teams). Recording starts on its own.");
    QTest::newRow("watching") << true << QVariant() << QVariant() << "eye" << watching;
    QTest::newRow("title alone is not a detection") << true << QVariant() << QVariant(QStringLiteral("Standup"))
                                                    << "eye" << watching;
    QTest::newRow("platform") << true << QVariant(QStringLiteral("Zoom")) << QVariant()
                              << "dot.radiowaves.left.and.right" << "Detected Zoom — recording starts automatically.";
    QTest::newRow("platform and title")
        << true << QVariant(QStringLiteral("Google Meet")) << QVariant(QStringLiteral("Sprint review"))
        << "dot.radiowaves.left.and.right" << "Detected Google Meet · Sprint review — recording starts automatically.";
    QTest::newRow("auto-record off hides it") << false << QVariant(QStringLiteral("Zoom")) << QVariant() << QString()
                                              << QString();
}

void HomeRulesTest::detectionLine()
{
    QFETCH(bool, autoMode);
    QFETCH(QVariant, platform);
    QFETCH(QVariant, title);
    RecordCardInputs in;
    in.autoMode = autoMode;
    if (platform.isValid())
        in.context.platform = platform.toString();
    if (title.isValid())
        in.context.title = title.toString();
    const RecordCardView view = RecordCard::viewFor(in);

    QCOMPARE(view.detectionVisible, autoMode);
    if (autoMode) {
        QTEST(view.detectionSymbol, "symbol");
        QTEST(view.detectionText, "text");
    }
}

void HomeRulesTest::transcriptCard_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("hasTranscript");
    QTest::addColumn<bool>("extracting");
    QTest::addColumn<bool>("sample");

    for (Phase phase : allPhases)
        for (bool transcript : {false, true})
            for (bool extracting : {false, true})
                for (bool sample : {false, true})
                    QTest::addRow("%s, %s, %s, %s", phaseName(phase), transcript ? "transcript" : "empty",
                                  extracting ? "extracting" : "idle", sample ? "sample" : "no sample")
                        << phase << transcript << extracting << sample;
}

void HomeRulesTest::transcriptCard()
{
    QFETCH(Phase, phase);
    QFETCH(bool, hasTranscript);
    QFETCH(bool, extracting);
    QFETCH(bool, sample);
    const TranscriptCardView view = TranscriptCard::viewFor({phase, hasTranscript, extracting, sample});

    QCOMPARE(view.hasRows, hasTranscript);
    QCOMPARE(view.sampleLinkVisible, !hasTranscript && sample);
    QCOMPARE(view.extractEnabled, hasTranscript && phase != Phase::Working);
    QCOMPARE(view.extractBusy, extracting);
    QCOMPARE(view.extractTitle, extracting ? QStringLiteral("Extracting…") : QStringLiteral("Extract tasks"));
}

void HomeRulesTest::speakerNames_data()
{
    QTest::addColumn<int>("speaker");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("selfName");
    QTest::addColumn<QVariant>("callName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");

    QTest::newRow("own line, signed-in name") << int(Speaker::you) << QVariant() << "Mira" << QVariant() << "Mira"
                                              << "M";
    QTest::newRow("own line, nobody signed in") << int(Speaker::you) << QVariant() << "You" << QVariant() << "You"
                                                << "Y";
    QTest::newRow("call line, one other attendee")
        << int(Speaker::others) << QVariant() << "Mira" << QVariant(QStringLiteral("Jonas")) << "Jonas" << "J";
    QTest::newRow("call line, fallback") << int(Speaker::others) << QVariant() << "Mira" << QVariant() << "Call"
                                         << "C";
    QTest::newRow("stored name wins") << int(Speaker::others) << QVariant(QStringLiteral("Åsa Berg")) << "Mira"
                                      << QVariant(QStringLiteral("Jonas")) << "Åsa Berg" << "Å";
    QTest::newRow("combining accent stays with its letter")
        << int(Speaker::others) << QVariant(QStringLiteral("E\u0301lise")) << "Mira" << QVariant()
        << QStringLiteral("E\u0301lise") << QStringLiteral("E\u0301");
    QTest::newRow("emoji name") << int(Speaker::others) << QVariant(QStringLiteral("\U0001F600 bot")) << "Mira"
                                << QVariant() << QStringLiteral("\U0001F600 bot") << QStringLiteral("\U0001F600");
    QTest::newRow("empty stored name") << int(Speaker::others) << QVariant(QString()) << "Mira" << QVariant()
                                       << QString() << QString();
}

void HomeRulesTest::speakerNames()
{
    QFETCH(int, speaker);
    QFETCH(QVariant, stored);
    QFETCH(QString, selfName);
    QFETCH(QVariant, callName);
    TranscriptSegment segment;
    segment.speaker = Speaker(speaker);
    if (stored.isValid())
        segment.speakerName = stored.toString();
    SpeakerNaming naming{selfName, callName.isValid() ? std::optional(callName.toString()) : std::nullopt};

    const QString name = TranscriptCard::displayName(segment, naming);
    QTEST(name, "name");
    QTEST(TranscriptCard::initial(name), "initial");
}

void HomeRulesTest::transcriptLineIsPlainText()
{
    QCOMPARE(TranscriptCard::lineHtml(QStringLiteral("Dana"), QStringLiteral("Ship it")),
             QStringLiteral("<span style=\"font-weight:600\">Dana</span>&nbsp; Ship it"));
    QCOMPARE(TranscriptCard::lineHtml(QStringLiteral("<i>Eve</i>"), QStringLiteral("see <img src=x> & **this**")),
             QStringLiteral("<span style=\"font-weight:600\">&lt;i&gt;Eve&lt;/i&gt;</span>&nbsp; see &lt;img src=x&gt; &amp; **this**"));
}

void HomeRulesTest::sampleMeetingNeedsExactTag()
{
    Meeting lower;
    lower.tags = {QStringLiteral("sample"), QStringLiteral("Samples")};
    Meeting tagged;
    tagged.tags = {QStringLiteral("Planning"), QStringLiteral("Sample")};
    QVERIFY(!TranscriptCard::hasSampleMeeting({}));
    QVERIFY(!TranscriptCard::hasSampleMeeting({lower}));
    QVERIFY(TranscriptCard::hasSampleMeeting({lower, tagged}));
}

void HomeRulesTest::summaryCard_data()
{
    QTest::addColumn<bool>("hasTranscript");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("summarizing");
    QTest::addColumn<QString>("modelStatus");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("modelFailure");

    const QString generate = QStringLiteral("Generate a concise, on-device summary of this meeting.");
    QTest::newRow("no transcript") << false << QString() << false << QString() << generate << "Summarize" << QString();
    QTest::newRow("nothing yet") << true << QString() << false << QString() << generate << "Summarize" << QString();
    QTest::newRow("model downloading")
        << true << QString() << false << QStringLiteral("Downloading AI model (one-time)… 30%")
        << "Downloading AI model (one-time)… 30%" << "Summarize" << QString();
    QTest::newRow("summarizing") << true << QString() << true << QString()
                                 << "Writing a private summary on-device…" << "Summarizing…" << QString();
    QTest::newRow("model status beats summarizing")
        << true << QString() << true << QStringLiteral("Loading AI model…") << "Loading AI model…" << "Summarizing…" << QString();
    QTest::newRow("written") << true << QStringLiteral("**Decisions**: ship") << false << QString() << generate
                             << "Regenerate" << QString();
    QTest::newRow("rewriting") << true << QStringLiteral("Old") << true << QString()
                               << "Writing a private summary on-device…" << "Summarizing…" << QString();
    QTest::newRow("model failed")
        << true << QString() << false << QString()
        << "Couldn't set up the on-device AI model: Host hub.test not found — Summarize tries again." << "Summarize"
        << QStringLiteral("Host hub.test not found");
    QTest::newRow("trying again") << true << QString() << true << QString() << "Writing a private summary on-device…"
                                  << "Summarizing…" << QStringLiteral("Host hub.test not found");
}

void HomeRulesTest::summaryCard()
{
    QFETCH(bool, hasTranscript);
    QFETCH(QString, summary);
    QFETCH(bool, summarizing);
    QFETCH(QString, modelStatus);
    QFETCH(QString, modelFailure);
    const SummaryCardView view = SummaryCard::viewFor({hasTranscript, summary, summarizing, modelStatus, modelFailure});

    QCOMPARE(view.visible, hasTranscript);
    QCOMPARE(view.hasSummary, !summary.isEmpty());
    QTEST(view.placeholder, "placeholder");
    QTEST(view.buttonTitle, "button");
    QCOMPARE(view.buttonBusy, summarizing);
    QCOMPARE(view.buttonEnabled, !summarizing);
    QCOMPARE(view.summaryHtml, summary.isEmpty() ? QString() : InlineMarkdown::toRichText(summary, Theme::accent));
}

void HomeRulesTest::taskQueueBody_data()
{
    QTest::addColumn<int>("tasks");
    QTest::addColumn<bool>("extracting");
    QTest::addColumn<QVariant>("lastCount");
    QTest::addColumn<Body>("body");
    QTest::addColumn<QString>("count");

    QTest::newRow("before any extraction") << 0 << false << QVariant() << Body::Explainer << QString();
    QTest::newRow("extracting into an empty queue") << 0 << true << QVariant() << Body::Extracting << QString();
    QTest::newRow("extracting keeps the list") << 2 << true << QVariant(2) << Body::Tasks << "2 tasks";
    QTest::newRow("nothing found") << 0 << false << QVariant(0) << Body::NoneFound << QString();
    QTest::newRow("all found tasks deleted") << 0 << false << QVariant(3) << Body::Explainer << QString();
    QTest::newRow("one task") << 1 << false << QVariant(1) << Body::Tasks << "1 task";
    QTest::newRow("added by hand before extracting") << 1 << false << QVariant() << Body::Tasks << "1 task";
    QTest::newRow("twelve tasks") << 12 << false << QVariant(12) << Body::Tasks << "12 tasks";
}

void HomeRulesTest::taskQueueBody()
{
    QFETCH(int, tasks);
    QFETCH(bool, extracting);
    QFETCH(QVariant, lastCount);
    TaskQueueInputs in;
    in.taskCount = tasks;
    in.isExtracting = extracting;
    if (lastCount.isValid())
        in.lastExtractCount = lastCount.toInt();
    const TaskQueueView view = TaskQueueCard::viewFor(in);

    QTEST(view.body, "body");
    QCOMPARE(view.countVisible, tasks > 0);
    if (tasks > 0)
        QTEST(view.countText, "count");
    QCOMPARE(view.extractingText, QStringLiteral("Extracting tasks on-device…"));
    in.modelStatus = QStringLiteral("Loading AI model…");
    QCOMPARE(TaskQueueCard::viewFor(in).extractingText, QStringLiteral("Loading AI model…"));
}

void HomeRulesTest::taskQueuePickersAndPush_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QVariant>("system");
    QTest::addColumn<int>("trackerIndex");
    QTest::addColumn<QString>("projectTitle");
    QTest::addColumn<QString>("pushTitle");

    const struct {
        const char *raw;
        int index;
        const char *projectTitle;
        const char *pushTitle;
    } trackers[] = {
        {nullptr, 0, "Project", "Push to tracker"},
        {"linear", 1, "Team", "Push to Linear"},
        {"github", 3, "Repository", "Push to GitHub"},
        {"jira", 2, "Project", "Push to Jira"},
        {"basecamp", 13, "Project", "Push to Basecamp"},
    };
    for (Phase phase : allPhases)
        for (const auto &tracker : trackers)
            QTest::addRow("%s, %s", phaseName(phase), tracker.raw ? tracker.raw : "no tracker")
                << phase << (tracker.raw ? QVariant(QString::fromLatin1(tracker.raw)) : QVariant()) << tracker.index
                << QString::fromUtf8(tracker.projectTitle) << QString::fromUtf8(tracker.pushTitle);
}

void HomeRulesTest::taskQueuePickersAndPush()
{
    QFETCH(Phase, phase);
    QFETCH(QVariant, system);
    TaskQueueInputs in;
    in.phase = phase;
    in.taskCount = 1;
    if (system.isValid())
        in.system = fromRaw<TicketSystem>(system.toString());
    const TaskQueueView view = TaskQueueCard::viewFor(in);

    QTEST(view.trackerIndex, "trackerIndex");
    QTEST(view.projectTitle, "projectTitle");
    QTEST(view.pushTitle, "pushTitle");
    // Pushes are offered during a recording or its transcription: the coordinator puts the
    // running phase back after the push.
    QCOMPARE(view.pushEnabled, system.isValid() && phase != Phase::Working);
    QVERIFY(!view.projectEnabled);
    QVERIFY(!view.assigneeEnabled);
    QCOMPARE(view.projectChoices, QStringList{QStringLiteral("—")});
    QCOMPARE(view.assigneeChoices, QStringList{QStringLiteral("Unassigned")});
}

void HomeRulesTest::pickerEntries()
{
    TaskQueueInputs in;
    in.system = TicketSystem::linear;
    in.projects = {{QStringLiteral("t1"), QStringLiteral("Core")}, {QStringLiteral("t2"), QStringLiteral("Web")}};
    in.projectId = QStringLiteral("t2");
    in.assignees = {{QStringLiteral("u1"), QStringLiteral("Dana")}};
    in.defaultAssigneeId = QStringLiteral("gone");
    const TaskQueueView view = TaskQueueCard::viewFor(in);

    QCOMPARE(view.projectChoices, (QStringList{QStringLiteral("—"), QStringLiteral("Core"), QStringLiteral("Web")}));
    QCOMPARE(view.projectIndex, 2);
    QVERIFY(view.projectEnabled);
    QCOMPARE(view.assigneeChoices, (QStringList{QStringLiteral("Unassigned"), QStringLiteral("Dana")}));
    QCOMPARE(view.assigneeIndex, 0); // an id that is no longer listed shows as unassigned
    QVERIFY(view.assigneeEnabled);

    const QStringList trackers = TaskQueueCard::trackerChoices();
    QCOMPARE(trackers.size(), 14);
    QCOMPARE(trackers.first(), QStringLiteral("Select…"));
    QCOMPARE(trackers.at(1), label(TicketSystem::linear));
    QCOMPARE(trackers.last(), label(TicketSystem::basecamp));
    QCOMPARE(TaskQueueCard::typeChoices(),
             (QStringList{QStringLiteral("Bug"), QStringLiteral("Feature"), QStringLiteral("Task"), QStringLiteral("Chore")}));
    QCOMPARE(TaskQueueCard::priorityChoices(),
             (QStringList{QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")}));
}

void HomeRulesTest::ticketLink_data()
{
    QTest::addColumn<QVariant>("pushedURL");
    QTest::addColumn<QString>("link");

    QTest::newRow("absent") << QVariant() << QString();
    QTest::newRow("empty") << QVariant(QString()) << QString();
    QTest::newRow("web page") << QVariant(QStringLiteral("https://linear.app/acme/issue/ENG-12"))
                              << "https://linear.app/acme/issue/ENG-12";
    QTest::newRow("plain http") << QVariant(QStringLiteral("http://jira.local:8080/browse/A-1"))
                                << "http://jira.local:8080/browse/A-1";
    QTest::newRow("not a URL") << QVariant(QStringLiteral("ENG-12")) << QString();
    QTest::newRow("broken") << QVariant(QStringLiteral("https://exa mple.com/%zz")) << QString();
    QTest::newRow("file") << QVariant(QStringLiteral("file:///etc/passwd")) << QString();
    QTest::newRow("script") << QVariant(QStringLiteral("javascript:alert(1)")) << QString();
}

void HomeRulesTest::ticketLink()
{
    QFETCH(QVariant, pushedURL);
    QTEST(TaskCards::ticketLink(pushedURL.isValid() ? std::optional(pushedURL.toString()) : std::nullopt), "link");
}

QTEST_GUILESS_MAIN(HomeRulesTest)
#include "tst_home_rules.moc"
