#include "AppConfig.h"
#include "AppError.h"
#include "FakeHttpServer.h"
#include "MemoryKeychain.h"
#include "Summarizer.h"
#include "UserDefaults.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An on-device model that answers from a script.
class ScriptedModel final : public OnDeviceModel {
public:
    enum class Mode { Answer, Fail };
    Mode mode = Mode::Answer;
    QString answer;
    QList<std::pair<QString, QString>> requests;

    QString status() const override { return {}; }
    QString failure() const override { return {}; }
    bool isReady() const override { return true; }
    QCoro::Task<> prepare() override { co_return; }
    QCoro::Task<QString> complete(QString system, QString user) override
    {
        requests.append({system, user});
        if (mode == Mode::Fail)
            throw AppError(QStringLiteral("model load failed"));
        co_return answer;
    }
    QCoro::Task<QString> chat(QList<QMap<QString, QString>>) override { co_return answer; }
    QCoro::Task<ChatTokenCount> countChatTokens(QList<QMap<QString, QString>>) override { co_return {}; }
};

const QString oneTask = QStringLiteral(R"({"tasks":[{"title":"Fix login","priority":"high","type":"bug","assignee":"Ana","source":"00:24, spoken by Call"}]})");
const QString transcriptText = QStringLiteral("[00:02] You: We should fix the login page\n[00:24] Call: ok");

QStringList logLines;
void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logLines.append(message);
}

} // namespace

class TestSummarizer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_defaults;
    MemoryKeychain m_keychain;
    std::unique_ptr<AppConfig> m_config;
    QNetworkAccessManager m_network;

    struct Run {
        std::unique_ptr<FakeHttpServer> server;
        std::unique_ptr<Summarizer> summarizer;
        ScriptedModel *model = nullptr;
    };

    Run makeRun(FakeHttpServer::Handler handler)
    {
        Run run;
        run.server = std::make_unique<FakeHttpServer>(std::move(handler));
        auto model = std::make_unique<ScriptedModel>();
        run.model = model.get();
        run.summarizer = std::make_unique<Summarizer>(*m_config, m_network, std::move(model),
                                                      CloudHosts{run.server->baseUrl(), run.server->baseUrl(), std::chrono::seconds(1)});
        return run;
    }

    static QList<ExtractedTask> extract(Summarizer &summarizer, const QString &text)
    {
        return QCoro::waitFor(summarizer.extractTasks(Transcript::fromPlainText(text)));
    }

private slots:
    void init()
    {
        m_defaults = UserDefaults::openFile(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults->clear();
        m_keychain = MemoryKeychain();
        m_config = std::make_unique<AppConfig>(*m_defaults, m_keychain, m_dir.path());
    }

    void promptsAreTheExactTexts()
    {
        const QString task = QString::fromUtf8(R"(You are a Senior Technical Program Manager.
You extract a list of actionable software-engineering tasks from a meeting transcript.
The transcript is speaker-labeled, e.g. "[14:02] Call: ..." or "[14:05] You: ...".
Return ONLY minified JSON: {"tasks": [ {"title","description","priority","type","assignee","source"} ]}
- title: <= 80 chars, imperative ("Fix ...", "Add ...").
- description: 1–3 sentences of context.
- priority: "low" | "medium" | "high".
- type: "bug" | "feature" | "task" | "chore".
- assignee: the person named as owner, else "".
- source: the "[mm:ss] Speaker" the task came from, e.g. "14:02, spoken by Call".
Only include real, actionable tasks. If none, return {"tasks": []}.)");
        const QString summary = QString::fromUtf8(R"(You are a Senior Meeting Summarizer.
You summarize a meeting transcript. It is speaker-labeled: "You" is the user, "Call" is everyone else.
Write a concise summary in markdown, under 180 words:
- One or two sentences of overview.
- **Key points** — 3 to 6 short bullets.
- **Decisions** and **Action items** sections only if there are real ones (omit otherwise); at most 5 bullets each.
Be specific and factual. NEVER repeat a point or restate the same item twice. Each bullet must be distinct.
Output ONLY the summary, then stop.)");
        QCOMPARE(Summarizer::taskPrompt(), task);
        QCOMPARE(Summarizer::taskPrompt().toUtf8().size(), 700);
        QCOMPARE(Summarizer::summaryPrompt(), summary);
    }

    void anthropicRequestShape()
    {
        m_config->setSummarizerProvider(SummarizerProvider::anthropic);
        m_config->setSummarizerApiKey(QStringLiteral("sk-ant"));
        Run run = makeRun([](const FakeHttpServer::Request &) {
            return FakeHttpServer::Response::json(200, QJsonDocument(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", oneTask}}}}}).toJson());
        });
        const QList<ExtractedTask> tasks = extract(*run.summarizer, transcriptText);
        QCOMPARE(run.server->requests.size(), 1);
        const FakeHttpServer::Request &request = run.server->requests[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1/messages"));
        QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant"));
        QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("model").toString(), QStringLiteral("claude-sonnet-4-6"));
        QCOMPARE(body.value("max_tokens").toInt(), 1500);
        QCOMPARE(body.value("system").toString(), Summarizer::taskPrompt());
        QCOMPARE(body.value("messages").toArray(), (QJsonArray{QJsonObject{{"role", "user"}, {"content", transcriptText}}}));
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks[0].title, QStringLiteral("Fix login"));
        QCOMPARE(tasks[0].priority, Priority::high);
        QCOMPARE(tasks[0].sourceTimecode, std::optional<QString>("00:24"));
        QCOMPARE(tasks[0].sourceSpeaker, std::optional<QString>("Call"));
        QVERIFY(run.model->requests.isEmpty());
    }

    void openAIRequestShape()
    {
        m_config->setSummarizerProvider(SummarizerProvider::openai);
        m_config->setSummarizerApiKey(QStringLiteral("sk-oa"));
        Run run = makeRun([](const FakeHttpServer::Request &) {
            return FakeHttpServer::Response::json(200, QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", oneTask}}}}}}}).toJson());
        });
        QCOMPARE(extract(*run.summarizer, transcriptText).size(), 1);
        const FakeHttpServer::Request &request = run.server->requests.value(0);
        QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-oa"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("model").toString(), QStringLiteral("gpt-4o-mini"));
        QCOMPARE(body.value("response_format").toObject(), (QJsonObject{{"type", "json_object"}}));
        QCOMPARE(body.value("messages").toArray(),
                 (QJsonArray{QJsonObject{{"role", "system"}, {"content", Summarizer::taskPrompt()}},
                             QJsonObject{{"role", "user"}, {"content", transcriptText}}}));
    }

    void fallbackOrder_data()
    {
        // "ok", "empty", "error-status", "not-json", "down", "no-key", "hangs" (past the time-out),
        // "redirects" (to another host, which must not see the key), "endless" (a body without end)
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("local");  // "ok", "empty", "fails"
        QTest::addColumn<QString>("source"); // which step's tasks come back
        QTest::addColumn<bool>("localAsked");
        QTest::addColumn<QString>("logged");
        const QStringList clouds{"ok", "empty", "error-status", "not-json", "down", "no-key", "hangs", "redirects", "endless"};
        for (const QString &cloud : clouds) {
            for (const QString &local : {QStringLiteral("ok"), QStringLiteral("empty"), QStringLiteral("fails")}) {
                const bool cloudGives = cloud == "ok";
                const QString source = cloudGives ? "cloud" : local == "ok" ? "local" : "heuristic";
                QString logged;
                if (cloud == "not-json" || cloud == "down" || cloud == "hangs" || cloud == "redirects")
                    logged = "Cloud extraction failed, falling back: ";
                if (cloud == "endless")
                    logged = "Cloud extraction failed, falling back: The reply is larger than 4 MB.";
                if (cloud == "error-status")
                    logged = "Cloud extraction failed, falling back: the API key was refused (HTTP 401)";
                if (!cloudGives && local == "fails")
                    logged = "On-device task model unavailable, using heuristic: model load failed";
                QTest::addRow("cloud %s, local %s", qPrintable(cloud), qPrintable(local))
                    << cloud << local << source << !cloudGives << logged;
            }
        }
    }

    void fallbackOrder()
    {
        QFETCH(QString, cloud);
        QFETCH(QString, local);
        QFETCH(QString, source);
        QFETCH(bool, localAsked);
        QFETCH(QString, logged);

        m_config->setSummarizerProvider(SummarizerProvider::anthropic);
        m_config->setSummarizerApiKey(cloud == "no-key" ? QString() : QStringLiteral("key"));
        Run run = makeRun([cloud](const FakeHttpServer::Request &request) {
            auto reply = [](const QString &text) {
                return QJsonDocument(QJsonObject{{"content", QJsonArray{QJsonObject{{"text", text}}}}}).toJson();
            };
            if (cloud == "ok")
                return FakeHttpServer::Response::json(200, reply(R"({"tasks":[{"title":"From cloud"}]})"));
            if (cloud == "empty")
                return FakeHttpServer::Response::json(200, reply(R"({"tasks":[]})"));
            if (cloud == "error-status")
                return FakeHttpServer::Response::json(401, R"({"type":"error","error":{"message":"invalid x-api-key"}})");
            if (cloud == "hangs")
                return FakeHttpServer::Response::none();
            if (cloud == "endless")
                return FakeHttpServer::Response::endless("{\"content\":[", ' ');
            if (cloud == "redirects") {
                // The same server by name: another origin to the client.
                const QByteArray elsewhere = "http://localhost:" + request.header("host").split(':').value(1) + "/v1/messages";
                return FakeHttpServer::Response{307, {}, "text/plain", {{"Location", elsewhere}}};
            }
            return FakeHttpServer::Response{200, "<html>oops</html>", "text/html", {}};
        });
        if (cloud == "down")
            run.server->stop();
        run.model->mode = local == "fails" ? ScriptedModel::Mode::Fail : ScriptedModel::Mode::Answer;
        run.model->answer = local == "ok" ? QStringLiteral("Sure! {\"tasks\":[{\"title\":\"From device\"}]} Done.")
                                          : QStringLiteral("{\"tasks\": []}");
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^" + QRegularExpression::escape(logged)));

        const QList<ExtractedTask> tasks = extract(*run.summarizer, transcriptText);
        QCOMPARE(run.server->requests.size(), cloud == "down" || cloud == "no-key" ? 0 : 1);
        QCOMPARE(!run.model->requests.isEmpty(), localAsked);
        if (localAsked) {
            QCOMPARE(run.model->requests[0].first, Summarizer::taskPrompt());
            QCOMPARE(run.model->requests[0].second, transcriptText);
        }
        QCOMPARE(tasks.size(), 1);
        const QString expectedTitle = source == "cloud" ? "From cloud" : source == "local" ? "From device"
                                                                                            : "We should fix the login page";
        QCOMPARE(tasks[0].title, expectedTitle);
    }

    // A cloud model that refuses the key is told once per key, and logged without the key or
    // what the model said of it.
    void refusedKeyIsToldOnce_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("notice");
        const QString rest = QStringLiteral(" refused the API key, so tasks were extracted on this computer. "
                                            "Check the key in Settings → Summary & tasks.");
        QTest::newRow("anthropic") << "anthropic"
                                   << QByteArray(R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})")
                                   << "Anthropic" + rest;
        QTest::newRow("openai") << "openai"
                                << QByteArray(R"({"error":{"message":"Incorrect API key provided: sk-live-****cret.","code":"invalid_api_key"}})")
                                << "OpenAI" + rest;
    }
    void refusedKeyIsToldOnce()
    {
        QFETCH(QString, provider);
        QFETCH(QByteArray, refusal);
        QFETCH(QString, notice);
        m_config->setSummarizerProvider(*fromRaw<SummarizerProvider>(provider));
        m_config->setSummarizerApiKey(QStringLiteral("sk-live-secret"));
        Run run = makeRun([&](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(401, refusal); });
        run.model->answer = QStringLiteral(R"({"tasks":[{"title":"From device"}]})");
        logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);

        QCOMPARE(extract(*run.summarizer, transcriptText).value(0).title, "From device");
        QCOMPARE(run.summarizer->takeNotice(), notice);
        QCOMPARE(run.summarizer->takeNotice(), std::nullopt);
        extract(*run.summarizer, transcriptText);
        QCOMPARE(run.summarizer->takeNotice(), std::nullopt); // the same key: said once
        m_config->setSummarizerApiKey(QStringLiteral("sk-live-other"));
        extract(*run.summarizer, transcriptText);
        QCOMPARE(run.summarizer->takeNotice(), notice);

        qInstallMessageHandler(previous);
        QCOMPARE(logLines, QStringList(3, "Cloud extraction failed, falling back: the API key was refused (HTTP 401)"));
    }

    void blankTranscriptAsksNobody()
    {
        m_config->setSummarizerProvider(SummarizerProvider::openai);
        m_config->setSummarizerApiKey(QStringLiteral("key"));
        Run run = makeRun([](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(200, "{}"); });
        QVERIFY(extract(*run.summarizer, QStringLiteral("  \n\t")).isEmpty());
        QVERIFY(QCoro::waitFor(run.summarizer->summarize(Transcript::fromPlainText(QStringLiteral(" \n ")))).isEmpty());
        QVERIFY(run.server->requests.isEmpty());
        QVERIFY(run.model->requests.isEmpty());
    }

    void parseReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("count"); // -1: no usable JSON
        QTest::addColumn<QString>("firstTitle");
        QTest::newRow("code fence and chatter") << "Here:\n```json\n{\"tasks\":[{\"title\":\"Fix login\"}]}\n```\nHope this helps" << 1 << "Fix login";
        QTest::newRow("braces in wrong order") << "} nothing {" << -1 << "";
        QTest::newRow("no braces") << "no tasks here" << -1 << "";
        QTest::newRow("not JSON inside braces") << "{tasks: [}" << -1 << "";
        QTest::newRow("tasks not a list") << "{\"tasks\":{}}" << -1 << "";
        QTest::newRow("an element not an object") << "{\"tasks\":[{\"title\":\"a\"},1]}" << -1 << "";
        QTest::newRow("items without usable titles skipped") << "{\"tasks\":[{\"title\":\"\"},{\"title\":5},{\"title\":\"Keep\"}]}" << 1 << "Keep";
        QTest::newRow("empty list") << "{\"tasks\":[]}" << 0 << "";
    }

    void parseReplies()
    {
        QFETCH(QString, reply);
        QFETCH(int, count);
        QFETCH(QString, firstTitle);
        const auto tasks = Summarizer::parse(reply);
        QCOMPARE(tasks.has_value(), count >= 0);
        if (count < 0)
            return;
        QCOMPARE(tasks->size(), count);
        if (count > 0)
            QCOMPARE(tasks->first().title, firstTitle);
    }

    void parseMapsFieldsLeniently()
    {
        const QString longTitle(200, QLatin1Char('x'));
        const auto tasks = Summarizer::parse(QStringLiteral(
            R"({"tasks":[{"title":"Fix login"},{"title":"%1","priority":"HIGH","type":"Feature","description":7},)"
            R"({"title":"b","priority":"Urgent","type":"improvement","assignee":"Ana","source":"[07:15] You"}]})").arg(longTitle));
        QVERIFY(tasks);
        QCOMPARE(tasks->size(), 3);
        const ExtractedTask &plain = tasks->at(0);
        QCOMPARE(plain.description, QString());
        QCOMPARE(plain.priority, Priority::medium);
        QCOMPARE(plain.type, TaskType::task);
        QCOMPARE(plain.assigneeName, QString());
        QVERIFY(!plain.sourceTimecode && !plain.sourceSpeaker && !plain.pushed && !plain.pushedURL);
        QCOMPARE(tasks->at(1).title.size(), 120);
        QCOMPARE(tasks->at(1).priority, Priority::high);
        QCOMPARE(tasks->at(1).type, TaskType::feature);
        QCOMPARE(tasks->at(2).priority, Priority::medium);
        QCOMPARE(tasks->at(2).type, TaskType::task);
        QCOMPARE(tasks->at(2).sourceTimecode, std::optional<QString>("07:15"));
        QCOMPARE(tasks->at(2).sourceSpeaker, std::optional<QString>("You"));
        QVERIFY(tasks->at(0).id != tasks->at(1).id);
    }

    void splitSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("timecode");
        QTest::addColumn<QString>("speaker");
        QTest::newRow("bracketed") << "[07:15] You" << "07:15" << "You";
        QTest::newRow("one-digit minutes, call") << "around 5:07 by Call" << "5:07" << "Call";
        QTest::newRow("three-digit minutes") << "[125:30] Call" << "125:30" << "Call";
        QTest::newRow("no timecode") << "the caller" << "" << "Call";
        QTest::newRow("Arabic-Indic digits") << QString("\u0661\u0664:\u0660\u0662, spoken by You")
                                             << QString("\u0661\u0664:\u0660\u0662") << "You";
        QTest::newRow("you wins over call") << "you called" << "" << "You";
        QTest::newRow("empty") << "" << "" << "";
    }

    void splitSource()
    {
        QFETCH(QString, source);
        QFETCH(QString, timecode);
        QFETCH(QString, speaker);
        const auto [code, who] = Summarizer::splitSource(source);
        QCOMPARE(code.value_or(QString()), timecode);
        QCOMPARE(who.value_or(QString()), speaker);
    }

    void heuristic_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("count");
        QTest::addColumn<Priority>("priority");
        QTest::addColumn<TaskType>("type");
        QTest::newRow("task") << "[00:03] Pelko: We should fix the login page" << 1 << Priority::medium << TaskType::task;
        QTest::newRow("urgent bug") << "[00:03] Call: Login is broken, urgent" << 1 << Priority::high << TaskType::bug;
        QTest::newRow("too short") << "[00:03] You: Add it" << 0 << Priority::medium << TaskType::task;
        QTest::newRow("no trigger") << "[00:03] You: The weather is lovely today" << 0 << Priority::medium << TaskType::task;
    }

    void heuristic()
    {
        QFETCH(QString, line);
        QFETCH(int, count);
        QFETCH(Priority, priority);
        QFETCH(TaskType, type);
        const QList<ExtractedTask> tasks = Summarizer::heuristic(Transcript::fromPlainText(line));
        QCOMPARE(tasks.size(), count);
        if (!count)
            return;
        QCOMPARE(tasks[0].priority, priority);
        QCOMPARE(tasks[0].type, type);
        QCOMPARE(tasks[0].sourceTimecode, std::optional<QString>("00:03"));
        const Transcript parsed = Transcript::fromPlainText(line);
        QCOMPARE(tasks[0].description, "From the meeting: \"" + parsed.segments[0].text + "\"");
        QCOMPARE(tasks[0].sourceSpeaker, std::optional<QString>(parsed.segments[0].speaker == Speaker::you ? "You" : "Call"));
    }

    void heuristicStopsAtTwelve()
    {
        QStringList lines;
        for (int i = 0; i < 20; ++i)
            lines << QStringLiteral("[00:%1] You: We need to ship part %1").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(Summarizer::heuristic(Transcript::fromPlainText(lines.join('\n'))).size(), 12);
    }

    void summaryCleansTheAnswer()
    {
        Run run = makeRun([](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(200, "{}"); });
        run.model->answer = QStringLiteral("\n\nOverview.\n\n- Ship the beta\n  - ship the beta\n\n\n\nDone.\n\n");
        const QString summary = QCoro::waitFor(run.summarizer->summarize(Transcript::fromPlainText(transcriptText)));
        QCOMPARE(summary, QStringLiteral("Overview.\n\n- Ship the beta\n\nDone."));
        QCOMPARE(run.model->requests.value(0).first, Summarizer::summaryPrompt());

        run.model->mode = ScriptedModel::Mode::Fail;
        QTest::ignoreMessage(QtInfoMsg, "Summary failed: model load failed");
        QCOMPARE(QCoro::waitFor(run.summarizer->summarize(Transcript::fromPlainText(transcriptText))), QString());
    }

    void dedupeKeepsTheBlankAfterADroppedRepeat()
    {
        QCOMPARE(Summarizer::dedupeLines(QStringLiteral("A\n\nA\n\nB")), QStringLiteral("A\n\n\nB"));
    }
};

QTEST_GUILESS_MAIN(TestSummarizer)
#include "tst_summarizer.moc"
