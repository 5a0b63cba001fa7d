#include "Summarizer.h"

#include "AppConfig.h"
#include "AppError.h"
#include "Credential.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>

#include "Graphemes.h"
#include "Logging.h"
#include "ReplyPointer.h"
#include "ReplyWatch.h"

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases)
        if (text.contains(QLatin1String(phrase)))
            return true;
    return false;
}

QString stringValue(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The cloud model answered 401: it does not take the API key. What it says beside is not
// repeated, as it may quote part of the key.
class KeyRefused : public AppError {
public:
    using AppError::AppError;
};

QString providerName(SummarizerProvider provider)
{
    return provider == SummarizerProvider::anthropic ? QStringLiteral("Anthropic") : QStringLiteral("OpenAI");
}

} // namespace

Summarizer::Summarizer(AppConfig &config, QNetworkAccessManager &network, std::unique_ptr<OnDeviceModel> local,
                       CloudHosts hosts)
    : m_config(config), m_network(network), m_local(std::move(local)), m_hosts(std::move(hosts))
{
}

const QString &Summarizer::taskPrompt()
{
    static const QString prompt = QStringList{
        QStringLiteral("You are a Senior Technical Program Manager."),
        QStringLiteral("You extract a list of actionable software-engineering tasks from a meeting transcript."),
        QStringLiteral("The transcript is speaker-labeled, e.g. \"[14:02] Call: ...\" or \"[14:05] You: ...\"."),
        QStringLiteral("Return ONLY minified JSON: {\"tasks\": [ {\"title\",\"description\",\"priority\",\"type\",\"assignee\",\"source\"} ]}"),
        QStringLiteral("- title: <= 80 chars, imperative (\"Fix ...\", \"Add ...\")."),
        QStringLiteral("- description: 1\u20133 sentences of context."),
        QStringLiteral("- priority: \"low\" | \"medium\" | \"high\"."),
        QStringLiteral("- type: \"bug\" | \"feature\" | \"task\" | \"chore\"."),
        QStringLiteral("- assignee: the person named as owner, else \"\"."),
        QStringLiteral("- source: the \"[mm:ss] Speaker\" the task came from, e.g. \"14:02, spoken by Call\"."),
        QStringLiteral("Only include real, actionable tasks. If none, return {\"tasks\": []}."),
    }.join(QLatin1Char('\n'));
    return prompt;
}

const QString &Summarizer::summaryPrompt()
{
    static const QString prompt = QStringList{
        QStringLiteral("You are a Senior Meeting Summarizer."),
        QStringLiteral("You summarize a meeting transcript. It is speaker-labeled: \"You\" is the user, \"Call\" is everyone else."),
        QStringLiteral("Write a concise summary in markdown, under 180 words:"),
        QStringLiteral("- One or two sentences of overview."),
        QStringLiteral("- **Key points** \u2014 3 to 6 short bullets."),
        QStringLiteral("- **Decisions** and **Action items** sections only if there are real ones (omit otherwise); at most 5 bullets each."),
        QStringLiteral("Be specific and factual. NEVER repeat a point or restate the same item twice. Each bullet must be distinct."),
        QStringLiteral("Output ONLY the summary, then stop."),
    }.join(QLatin1Char('\n'));
    return prompt;
}

QCoro::Task<QList<ExtractedTask>> Summarizer::extractTasks(Transcript transcript)
{
    const QString text = transcript.plainText().trimmed();
    if (text.isEmpty())
        co_return {};

    const SummarizerProvider provider = m_config.summarizerProvider();
    const QString storedKey = m_config.summarizerApiKey();
    if (provider != SummarizerProvider::none && !storedKey.trimmed().isEmpty()) {
        try {
            const QString apiKey = credentialForUse(storedKey, QStringLiteral("API key"));
            // Awaiting named tasks only: GCC 12 mishandles temporaries (and ?:) inside a
            // co_await expression that suspends.
            QCoro::Task<QString> request =
                provider == SummarizerProvider::anthropic ? callAnthropic(text, apiKey) : callOpenAI(text, apiKey);
            const QString reply = co_await std::move(request);
            m_refusedKey.clear();
            if (const auto tasks = parse(reply); tasks && !tasks->isEmpty())
                co_return *tasks;
        } catch (const KeyRefused &refused) {
            qCInfo(lcQuorvella).noquote()
                << QStringLiteral("Cloud extraction failed, falling back: ") + refused.message();
            // Said once per refused key, not at every extraction.
            if (m_refusedKey != storedKey) {
                m_refusedKey = storedKey;
                m_keyNotice = providerName(provider)
                              + QStringLiteral(" refused the API key, so tasks were extracted on this computer. "
                                               "Check the key in Settings → Summary & tasks.");
            }
        } catch (const std::exception &error) {
            qCInfo(lcQuorvella).noquote()
                << QStringLiteral("Cloud extraction failed, falling back: ") + QString::fromUtf8(error.what());
        }
    }

    try {
        QCoro::Task<QString> completion = m_local->complete(taskPrompt(), text);
        const QString reply = co_await std::move(completion);
        if (const auto tasks = parse(reply); tasks && !tasks->isEmpty())
            co_return *tasks;
    } catch (const std::exception &error) {
        qCInfo(lcQuorvella).noquote()
            << QStringLiteral("On-device task model unavailable, using heuristic: ") + QString::fromUtf8(error.what());
    }

    co_return heuristic(transcript);
}

QCoro::Task<QString> Summarizer::summarize(Transcript transcript)
{
    const QString text = transcript.plainText().trimmed();
    if (text.isEmpty())
        co_return QString();
    try {
        QCoro::Task<QString> completion = m_local->complete(summaryPrompt(), text);
        const QString answer = co_await std::move(completion);
        co_return dedupeLines(answer.trimmed());
    } catch (const std::exception &error) {
        qCInfo(lcQuorvella).noquote() << QStringLiteral("Summary failed: ") + QString::fromUtf8(error.what());
        co_return QString();
    }
}

QCoro::Task<QJsonDocument> Summarizer::post(QNetworkRequest request, QByteArray body)
{
    request.setTransferTimeout(int(m_hosts.requestTimeout.count()));
    // The API key goes with every hop, so a redirect may not leave the host it was meant for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *sent = m_network.post(request, body);
    // A task list from either model is a few kilobytes even at its token limit: a reply past
    // this bound is not an answer, and must not fill the memory.
    constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;
    const ReplyWatch *watch = new ReplyWatch(sent, maxReplyBytes);
    QNetworkReply *const finished = co_await sent;
    const ReplyPointer reply(finished);
    if (watch->tooLarge())
        throw AppError(QStringLiteral("The reply is larger than 4 MB."));
    // Error statuses still carry a body worth reading; only a failed exchange (or a redirect
    // that was not followed) is an error.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() / 100 == 3)
        throw AppError(reply->errorString());
    if (status.toInt() == 401)
        throw KeyRefused(QStringLiteral("the API key was refused (HTTP 401)"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("The reply is not valid JSON (%1).").arg(parseError.errorString()));
    co_return document;
}

QCoro::Task<QString> Summarizer::callAnthropic(QString text, QString apiKey)
{
    QNetworkRequest request(m_hosts.anthropic.resolved(QUrl(QStringLiteral("/v1/messages"))));
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("claude-sonnet-4-6")},
        {QStringLiteral("max_tokens"), 1500},
        {QStringLiteral("system"), taskPrompt()},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), text}}}},
    };
    QCoro::Task<QJsonDocument> sending = post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const QJsonDocument reply = co_await std::move(sending);
    const QJsonArray content = reply.object().value(QStringLiteral("content")).toArray();
    if (content.isEmpty() || !content.first().isObject())
        co_return QString();
    co_return stringValue(content.first().toObject(), "text");
}

QCoro::Task<QString> Summarizer::callOpenAI(QString text, QString apiKey)
{
    QNetworkRequest request(m_hosts.openai.resolved(QUrl(QStringLiteral("/v1/chat/completions"))));
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("gpt-4o-mini")},
        {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), taskPrompt()}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}}}},
    };
    QCoro::Task<QJsonDocument> sending = post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const QJsonDocument reply = co_await std::move(sending);
    const QJsonArray choices = reply.object().value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        co_return QString();
    const QJsonValue message = choices.first().toObject().value(QStringLiteral("message"));
    if (!message.isObject())
        co_return QString();
    co_return stringValue(message.toObject(), "content");
}

std::optional<QList<ExtractedTask>> Summarizer::parse(const QString &reply)
{
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue tasks = document.object().value(QStringLiteral("tasks"));
    if (!tasks.isArray())
        return std::nullopt;
    const QJsonArray items = tasks.toArray();
    for (const QJsonValue &item : items)
        if (!item.isObject())
            return std::nullopt;

    QList<ExtractedTask> result;
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const QString title = stringValue(object, "title");
        if (title.isEmpty())
            continue;
        ExtractedTask task;
        task.title = Graphemes::left(title, 120);
        task.description = stringValue(object, "description");
        task.priority = fromRaw<Priority>(stringValue(object, "priority").toLower()).value_or(Priority::medium);
        task.type = fromRaw<TaskType>(stringValue(object, "type").toLower()).value_or(TaskType::task);
        task.assigneeName = stringValue(object, "assignee");
        const QJsonValue source = object.value(QStringLiteral("source"));
        std::tie(task.sourceTimecode, task.sourceSpeaker) =
            splitSource(source.isString() ? std::optional(source.toString()) : std::nullopt);
        result.append(task);
    }
    return result;
}

std::pair<std::optional<QString>, std::optional<QString>> Summarizer::splitSource(const std::optional<QString> &source)
{
    if (!source || source->isEmpty())
        return {};
    // \d means any decimal digit (not only ASCII), as the models may write other scripts' digits.
    // Minutes are not capped: a line of a long meeting is at 100:00 or later.
    static const QRegularExpression timecodePattern(QStringLiteral("\\d+:\\d{2}"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    std::optional<QString> timecode;
    if (const QRegularExpressionMatch match = timecodePattern.match(*source); match.hasMatch())
        timecode = match.captured();
    const QString lower = source->toLower();
    std::optional<QString> speaker;
    if (lower.contains(QLatin1String("you")))
        speaker = QStringLiteral("You");
    else if (lower.contains(QLatin1String("call")))
        speaker = QStringLiteral("Call");
    return {timecode, speaker};
}

QList<ExtractedTask> Summarizer::heuristic(const Transcript &transcript)
{
    QList<ExtractedTask> tasks;
    for (const TranscriptSegment &segment : transcript.segments) {
        const QString lower = segment.text.toLower();
        if (Graphemes::count(segment.text) <= 12
            || !containsAny(lower, {"todo", "action item", "need to", "should", "let's", "let us", "follow up", "fix",
                                    "implement", "add", "create", "investigate", "ticket", "bug", "broken", "revisit"}))
            continue;
        ExtractedTask task;
        task.title = Graphemes::left(segment.text, 80);
        task.description = QStringLiteral("From the meeting: \"") + segment.text + QLatin1Char('"');
        task.priority = containsAny(lower, {"urgent", "asap", "critical", "blocker", "p0", "high priority"})
                            ? Priority::high
                            : Priority::medium;
        task.type = containsAny(lower, {"bug", "broken", "error", "500", "crash", "failing", "timeout", "regression"})
                        ? TaskType::bug
                        : TaskType::task;
        task.sourceTimecode = segment.timecode();
        task.sourceSpeaker = segment.speaker == Speaker::you ? QStringLiteral("You") : QStringLiteral("Call");
        tasks.append(task);
        if (tasks.size() == 12)
            break;
    }
    return tasks;
}

QString Summarizer::dedupeLines(const QString &text)
{
    QStringList output;
    QSet<QString> seen;
    bool previousBlank = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        qsizetype begin = 0, end = line.size();
        while (begin < end && (line[begin] == QLatin1Char(' ') || line[begin] == QLatin1Char('\t')))
            ++begin;
        while (end > begin && (line[end - 1] == QLatin1Char(' ') || line[end - 1] == QLatin1Char('\t')))
            --end;
        const QString key = line.mid(begin, end - begin).toLower();
        if (key.isEmpty()) {
            if (!previousBlank)
                output.append(QString());
            previousBlank = true;
        } else if (seen.contains(key)) {
            previousBlank = false;
        } else {
            seen.insert(key);
            output.append(line);
            previousBlank = false;
        }
    }
    return output.join(QLatin1Char('\n')).trimmed();
}
