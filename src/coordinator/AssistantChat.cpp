#include "AppViewModel.h"

#include "AppError.h"
#include "MeetingDate.h"
#include "Graphemes.h"
#include "Summarizer.h"

namespace {

const QString assistantIntro = QStringLiteral(
    "You are a Senior Meeting Assistant inside Quorvella, a private on-device meeting app. You have access to the "
    "user's meetings below — the current session plus their saved history. Answer using ONLY that information: "
    "recap, compare across meetings, surface decisions and action items, and draft follow-ups. Be specific and "
    "concise. Never claim you lack access. If something truly isn't in any meeting, say so.");

// The prompt's budget, in characters, shared by the live transcript and the saved meetings.
constexpr qsizetype totalBudget = 8000;
constexpr qsizetype liveTranscriptCut = 4000;
constexpr qsizetype stopThreshold = 401;   // a saved meeting is added only while this much remains
constexpr qsizetype fullTextCut = 1200;    // one saved meeting's text while 1,400 or more remain
constexpr qsizetype fullTextRemaining = 1400;
constexpr qsizetype reserve = 200;         // below that, a meeting's text leaves this much over

ChatMessage message(const QString &role, const QString &text)
{
    ChatMessage chat;
    chat.role = role;
    chat.text = text;
    return chat;
}

} // namespace

QString AppViewModel::chatSystemPrompt() const
{
    QString prompt = assistantIntro;
    qsizetype remaining = totalBudget;
    const QString live = transcriptValue().plainText().trimmed();
    if (!live.isEmpty()) {
        const QString taken = Graphemes::left(live, liveTranscriptCut);
        prompt += QStringLiteral("\n\n=== Current meeting (in progress) ===\n") + taken;
        if (!m_summary.isEmpty())
            prompt += QStringLiteral("\nSummary: ") + m_summary;
        remaining -= Graphemes::count(taken);
    }

    const QList<Meeting> &meetings = m_services.meetingStore.meetings();
    if (meetings.isEmpty())
        return prompt;
    prompt += QStringLiteral("\n\n=== Saved meetings (most recent first) ===");
    for (const Meeting &meeting : meetings) {
        if (remaining < stopThreshold) {
            prompt += QStringLiteral("\n\n(…older meetings omitted for length…)");
            break;
        }
        QString block = QStringLiteral("\n\n## ") + meeting.title + QStringLiteral(" — ") +
                        formatMeetingDate(meeting.date.toDateTime());
        if (!meeting.tags.isEmpty())
            block += QStringLiteral(" [tags: ") + meeting.tags.join(QStringLiteral(", ")) + u']';
        const QString text = meeting.summary.isEmpty() ? meeting.transcript : meeting.summary;
        const QString cut =
            Graphemes::left(text, remaining >= fullTextRemaining ? fullTextCut : remaining - reserve);
        if (!cut.isEmpty())
            block += u'\n' + cut;
        remaining -= Graphemes::count(block);
        prompt += block;
    }
    return prompt;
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
    QList<QMap<QString, QString>> messages{{{QStringLiteral("role"), QStringLiteral("system")},
                                            {QStringLiteral("content"), chatSystemPrompt()}}};
    for (const ChatMessage &entry : m_chat.messages())
        messages.append({{QStringLiteral("role"), entry.role}, {QStringLiteral("content"), entry.text}});

    QPointer<AppViewModel> self(this);
    QString answer;
    try {
        answer = (co_await m_summarizer->local().chat(messages)).trimmed();
        if (answer.isEmpty())
            answer = QStringLiteral("I'm not sure how to answer that.");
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
