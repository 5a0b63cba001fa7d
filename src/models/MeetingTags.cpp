#include "MeetingTags.h"

#include <QSet>

namespace {

struct Rule {
    const char *tag;
    QList<const char *> terms; // lower case; " ux" and " ui" match only after a blank
};

const QList<Rule> &rules()
{
    static const QList<Rule> list{
        {"Standup", {"standup", "stand-up", "daily scrum"}},
        {"1:1", {"one on one", "one-on-one", "1:1", "1 on 1"}},
        {"Planning", {"planning", "sprint", "roadmap", "backlog", "estimate"}},
        {"Retro", {"retro", "retrospective", "what went well"}},
        {"Client", {"client", "customer", "account review"}},
        {"Sales", {"sales", "deal", "pricing", "contract", "proposal", "quota"}},
        {"Interview", {"interview", "candidate", "hiring", "resume", "portfolio"}},
        {"Design", {"design", "figma", "mockup", "wireframe", " ux", " ui", "prototype"}},
        {"Engineering", {"deploy", "api", "backend", "frontend", "pull request", "database", "bug"}},
        {"Kickoff", {"kickoff", "kick-off", "kick off", "kick things off"}},
        {"Demo", {"demo", "walkthrough", "demonstration"}},
        {"Review", {"review", "feedback", "sign off", "approve"}},
        {"Marketing", {"marketing", "campaign", "launch", "growth", "seo"}},
        {"Onboarding", {"onboarding", "onboard", "getting started"}},
    };
    return list;
}

// The tags with a keyword in `text`, in rule order.
QStringList mentionedIn(const QString &text)
{
    // QString::toLower is the locale-independent Unicode mapping.
    const QString lower = text.toLower();
    QStringList found;
    for (const Rule &rule : rules())
        for (const char *term : rule.terms)
            if (lower.contains(QLatin1String(term))) {
                found.append(QString::fromUtf8(rule.tag));
                break;
            }
    return found;
}

} // namespace

QStringList MeetingTags::suggested(const Meeting &meeting)
{
    return suggested(meeting, mentionedInBody(meeting));
}

// The texts are searched as one, each after a line break and a blank, so no keyword spans two
// of them and " ux" matches at the start of the summary or the transcript but not of the title.
QStringList MeetingTags::mentionedInBody(const Meeting &meeting)
{
    return mentionedIn(QStringLiteral(" \n ") + meeting.summary + QStringLiteral(" \n ") + meeting.transcript.toString());
}

QStringList MeetingTags::suggested(const Meeting &meeting, const QStringList &mentionedInBody)
{
    const QStringList inTitle = mentionedIn(meeting.title);
    QSet<QString> applied;
    for (const QString &tag : meeting.tags)
        applied.insert(tag.toLower());

    QStringList result;
    for (const Rule &rule : rules()) {
        const QString tag = QString::fromUtf8(rule.tag);
        if (!applied.contains(tag.toLower()) && (inTitle.contains(tag) || mentionedInBody.contains(tag)))
            result.append(tag);
    }
    return result;
}

const QStringList &MeetingTags::common()
{
    static const QStringList tags{
        QStringLiteral("Standup"), QStringLiteral("1:1"),    QStringLiteral("Planning"),    QStringLiteral("Retro"),
        QStringLiteral("Sync"),    QStringLiteral("Client"), QStringLiteral("Sales"),       QStringLiteral("Interview"),
        QStringLiteral("Design"),  QStringLiteral("Engineering"), QStringLiteral("Kickoff"), QStringLiteral("Demo"),
        QStringLiteral("Review"),  QStringLiteral("Marketing"),
    };
    return tags;
}
