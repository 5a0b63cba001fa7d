// Linear: its GraphQL interface, one address for every call.

#include "TicketService.h"

#include "AppConfig.h"
#include "AppError.h"
#include "Credential.h"
#include "TrackerReplies.h"

using namespace trackers;

namespace {

const QString teamsQuery = QStringLiteral("{ teams { nodes { id name } } }");
const QString activeUsersQuery = QStringLiteral("{ users(filter: { active: { eq: true } }) { nodes { id name } } }");
const QString createIssueMutation = QStringLiteral(
    "mutation Create($input: IssueCreateInput!) {\n"
    "  issueCreate(input: $input) { success issue { identifier url } }\n"
    "}");

// The options of data.<collection>.nodes that carry both an id and a name.
QList<Option> nodeOptions(const QJsonObject &data, const QString &collection)
{
    QList<Option> options;
    const auto nodes = objects(object(data, collection).value(QStringLiteral("nodes")));
    for (const QJsonObject &node : nodes.value_or(QList<QJsonObject>{})) {
        const auto id = text(node, QStringLiteral("id"));
        const auto name = text(node, QStringLiteral("name"));
        if (id && name)
            options.append({*id, *name});
    }
    return options;
}

// Linear ranks priorities 1 (urgent) to 4 (low).
int linearPriority(Priority priority)
{
    return 4 - int(allCases<Priority>().indexOf(priority));
}

} // namespace

QCoro::Task<QJsonObject> TicketService::linearGraphQL(QString query, QJsonObject variables) const
{
    const QString key = credentialForUse(m_config.linearApiKey(), QStringLiteral("Linear API key"));
    if (key.isEmpty())
        throw AppError(QStringLiteral("Linear API key not configured."));

    const QJsonObject body{{QStringLiteral("query"), query}, {QStringLiteral("variables"), variables}};
    const Headers headers{{"Authorization", key.toUtf8()}, {"Content-Type", "application/json"}};
    QCoro::Task<QByteArray> sending = request(address(m_endpoints.linear, "/graphql"), "POST", headers, jsonBody(body));
    const QByteArray reply = co_await std::move(sending);

    const QJsonObject result = replyObject(reply);
    const auto errors = objects(result.value(QStringLiteral("errors")));
    if (errors && !errors->isEmpty())
        throw AppError(text(errors->first(), QStringLiteral("message")).value_or(QStringLiteral("Linear error")));
    co_return object(result, QStringLiteral("data"));
}

QCoro::Task<QList<Option>> TicketService::linearTeams()
{
    QCoro::Task<QJsonObject> asking = linearGraphQL(teamsQuery, QJsonObject());
    const QJsonObject data = co_await std::move(asking);
    co_return nodeOptions(data, QStringLiteral("teams"));
}

QCoro::Task<QList<Option>> TicketService::linearUsers() const
{
    QCoro::Task<QJsonObject> asking = linearGraphQL(activeUsersQuery, QJsonObject());
    const QJsonObject data = co_await std::move(asking);
    co_return nodeOptions(data, QStringLiteral("users"));
}

QCoro::Task<TicketResult> TicketService::createLinear(TicketDraft draft) const
{
    if (!draft.projectId || draft.projectId->isEmpty())
        throw AppError(QStringLiteral("Select a Linear team first."));

    QJsonObject input{
        {QStringLiteral("teamId"), *draft.projectId},
        {QStringLiteral("title"), draft.title},
        {QStringLiteral("description"), draft.description},
        {QStringLiteral("priority"), linearPriority(draft.priority)},
    };
    if (draft.assigneeId && !draft.assigneeId->isEmpty())
        input.insert(QStringLiteral("assigneeId"), *draft.assigneeId);

    const QJsonObject variables{{QStringLiteral("input"), input}};
    const QJsonObject data = co_await linearGraphQL(createIssueMutation, variables);
    const QJsonObject issue = object(object(data, QStringLiteral("issueCreate")), QStringLiteral("issue"));
    const auto identifier = text(issue, QStringLiteral("identifier"));
    const auto url = text(issue, QStringLiteral("url"));
    if (!identifier || !url)
        throw AppError(QStringLiteral("Linear did not return the created issue."));
    co_return TicketResult{*identifier, *url};
}
