#include "AppViewModel.h"

#include "AppError.h"
#include "MeetingDate.h"
#include "Graphemes.h"
#include "Logging.h"
#include "Summarizer.h"

#include <QPointer>
#include <optional>

namespace {

const QString assistantIntro = QStringLiteral(
    "You are a Senior Meeting Assistant inside Quorvella, a private on-device meeting app. You have access to the "
    "user's meetings below — the current session plus their saved history. Answer using ONLY that information: "
    "recap, compare across meetings, surface decisions and action items, and draft follow-ups. Be specific and "
    "concise. Never claim you lack access. If something truly isn't in any meeting, say so.");

// The prompt's budget, in characters, shared by the live transcript and the saved meetings,
// when the model's context holds it; otherwise a smaller budget, split the same way.
constexpr qsizetype totalBudget = 8000;
constexpr qsizetype liveShareDivisor = 2;  // the live transcript takes at most half: 4,000 of 8,000
constexpr qsizetype stopThreshold = 401;   // a saved meeting is added only while this much remains
constexpr qsizetype fullTextCut = 1200;    // one saved meeting's text while 1,400 or more remain
constexpr qsizetype fullTextRemaining = 1400;
constexpr qsizetype reserve = 200;         // below that, a meeting's text leaves this much over
// Tries at a smaller budget before the meetings' text is left out whole; each try comes
// close, as a prompt's tokens grow about in step with its characters.
constexpr int budgetTries = 8;

using ChatMap = QMap<QString, QString>;

// The question alone does not fit in the model's context beside the prompt's fixed text.
struct QuestionTooLong {
    qsizetype questionTokens;
    qsizetype room; // tokens left for the question
    qsizetype allowedCharacters; // about as many characters as fit, as the user counts them
};

ChatMessage message(const QString &role, const QString &text)
{
    ChatMessage chat;
    chat.role = role;
    chat.text = text;
    return chat;
}

ChatMap chatMap(const QString &role, const QString &content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// What the system prompt tells of the meetings, read when the question is asked.
struct MeetingsInView {
    QString live; // the live transcript's plain text, trimmed
    QString summary;
    QList<Meeting> meetings;
};

QString systemPrompt(const MeetingsInView &view, qsizetype budget)
{
    QString prompt = assistantIntro;
    qsizetype remaining = budget;
    if (!view.live.isEmpty()) {
        const QString taken = Graphemes::left(view.live, budget / liveShareDivisor);
        prompt += QStringLiteral("\n\n=== Current meeting (in progress) ===\n") + taken;
        if (!view.summary.isEmpty())
            prompt += QStringLiteral("\nSummary: ") + view.summary;
        remaining -= Graphemes::count(taken);
    }

    if (view.meetings.isEmpty())
        return prompt;
    prompt += QStringLiteral("\n\n=== Saved meetings (most recent first) ===");
    for (const Meeting &meeting : view.meetings) {
        if (remaining < stopThreshold) {
            prompt += QStringLiteral("\n\n(…older meetings omitted for length…)");
            break;
        }
        QString block = QStringLiteral("\n\n## ") + meeting.title + QStringLiteral(" — ") +
                        formatMeetingDate(meeting.date.toDateTime());
        if (!meeting.tags.isEmpty())
            block += QStringLiteral(" [tags: ") + meeting.tags.join(QStringLiteral(", ")) + u']';
        const QString text = meeting.summary.isEmpty() ? meeting.transcript.toString() : meeting.summary;
        const QString cut =
            Graphemes::left(text, remaining >= fullTextRemaining ? fullTextCut : remaining - reserve);
        if (!cut.isEmpty())
            block += u'\n' + cut;
        remaining -= Graphemes::count(block);
        prompt += block;
    }
    return prompt;
}

// The tokens of the system prompt at this budget; nothing when the model cannot count.
// (Tasks are named before they are awaited: GCC 12 destroys temporaries inside co_await twice.)
QCoro::Task<std::optional<qsizetype>> systemTokens(QPointer<OnDeviceModel> model, MeetingsInView view, qsizetype budget)
{
    QCoro::Task<ChatTokenCount> counting = model->countChatTokens({chatMap(QStringLiteral("system"), systemPrompt(view, budget))});
    const ChatTokenCount count = co_await std::move(counting);
    if (!model || count.messages.size() != 1)
        co_return std::nullopt;
    co_return count.messages.first();
}

// The messages to send: the system prompt and the conversation, fitted to the model's
// context in tokens, since characters say little about tokens (other scripts, code and
// numbers take several tokens where English takes one). What is kept and in what order
// stays as at full size: the system prompt and the question always, the live transcript
// before the saved meetings, the newest meetings first. When the prompt does not fit
// beside the question, its budget shrinks; earlier turns of the conversation then follow,
// newest first, as far as they fit.
QCoro::Task<QList<ChatMap>> fitToContext(QPointer<OnDeviceModel> model, MeetingsInView view, QList<ChatMap> conversation)
{
    QList<ChatMap> messages{chatMap(QStringLiteral("system"), systemPrompt(view, totalBudget))};
    messages += conversation;
    QCoro::Task<ChatTokenCount> counting = model->countChatTokens(messages);
    const ChatTokenCount count = co_await std::move(counting);
    if (!model || count.messages.size() != messages.size())
        co_return messages; // nothing to count with: the model says what is wrong when asked
    qsizetype total = 0;
    for (const qsizetype tokens : count.messages)
        total += tokens;
    if (total <= count.limit)
        co_return messages;

    const qsizetype question = count.messages.last();
    qsizetype budget = totalBudget;
    qsizetype system = count.messages.first();
    if (system + question > count.limit) {
        QCoro::Task<std::optional<qsizetype>> countingBare = systemTokens(model, view, 0);
        const std::optional<qsizetype> bare = co_await std::move(countingBare); // the prompt without meeting text
        if (!bare)
            co_return messages;
        // A question that does not fit even without any meeting is the user's to shorten.
        const qsizetype questionRoom = count.limit - *bare;
        if (question > questionRoom && questionRoom > 0) {
            const qsizetype characters = Graphemes::count(conversation.last().value(QStringLiteral("content")));
            qsizetype allowed = characters * questionRoom / question;
            if (allowed >= 1000)
                allowed -= allowed % 100;
            throw QuestionTooLong{question, questionRoom, allowed};
        }
        const qsizetype room = count.limit - question - *bare; // for the meetings' text
        for (int attempt = 0; attempt < budgetTries && system + question > count.limit; ++attempt) {
            budget = room <= 0 || system <= *bare ? 0 : std::min(budget - 1, budget * room / (system - *bare));
            if (budget <= 0)
                break;
            QCoro::Task<std::optional<qsizetype>> countingSystem = systemTokens(model, view, budget);
            const std::optional<qsizetype> counted = co_await std::move(countingSystem);
            if (!counted)
                co_return messages;
            system = *counted;
        }
        if (system + question > count.limit) {
            budget = 0;
            system = *bare;
        }
    }

    qsizetype used = system + question;
    qsizetype first = conversation.size() - 1; // the question
    while (first > 0 && used + count.messages[first] <= count.limit) // count.messages[i] is conversation[i - 1]
        used += count.messages[first--];
    QList<ChatMap> fitted{chatMap(QStringLiteral("system"), systemPrompt(view, budget))};
    fitted += conversation.mid(first);
    co_return fitted;
}

} // namespace

QString AppViewModel::chatSystemPrompt() const
{
    return systemPrompt({transcriptValue().plainText().trimmed(), m_summary, m_services.meetingStore.meetings()}, totalBudget);
}

QCoro::Task<> AppViewModel::sendChat(QString text)
{
    const QString question = text.trimmed();
    if (question.isEmpty() || m_isChatting || !m_summarizer)
        co_return;
    m_chat.append(message(QStringLiteral("user"), question));
    if (!hasTranscript() && m_summary.isEmpty() && m_services.meetingStore.meetings().isEmpty()) {
        m_chat.append(message(QStringLiteral("assistant"),
                              QStringLiteral("I don't see any meetings yet. Record one and I can summarize it, pull out "
                                             "action items, draft a follow-up, or answer questions across all your "
                                             "meetings.")));
        co_return;
    }
    setIsChatting(true);
    // Read now: the answer speaks of the meetings as they were when the question was asked.
    MeetingsInView view{transcriptValue().plainText().trimmed(), m_summary, m_services.meetingStore.meetings()};
    QList<ChatMap> conversation;
    for (const ChatMessage &entry : m_chat.messages())
        conversation.append(chatMap(entry.role, entry.text));

    QPointer<AppViewModel> self(this);
    QPointer<OnDeviceModel> model(&m_summarizer->local());
    QString answer;
    try {
        QCoro::Task<QList<ChatMap>> fitting = fitToContext(model, std::move(view), std::move(conversation));
        const QList<ChatMap> messages = co_await std::move(fitting);
        if (!self || !model)
            co_return;
        QCoro::Task<QString> answering = model->chat(messages);
        answer = (co_await std::move(answering)).trimmed();
        if (answer.isEmpty())
            answer = QStringLiteral("I'm not sure how to answer that.");
    } catch (const QuestionTooLong &tooLong) {
        qCWarning(lcQuorvella).noquote()
            << QStringLiteral("assistant: the question is too long for the model: %1 tokens, the context holds %2 beside the instructions")
                   .arg(tooLong.questionTokens)
                   .arg(tooLong.room);
        answer = QStringLiteral("Your question is too long for the on-device assistant to read at once. Please shorten it "
                                "to about %1 characters, or ask about one part at a time.")
                     .arg(tooLong.allowedCharacters);
    } catch (const AppError &error) {
        answer = QStringLiteral("I couldn't answer just now (") + error.message() + QStringLiteral(").");
    }
    if (!self)
        co_return;
    m_chat.append(message(QStringLiteral("assistant"), answer));
    setIsChatting(false);
}

void AppViewModel::clearChat()
{
    m_chat.clear();
}
