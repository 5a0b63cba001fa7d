// The trackers whose token lives in the keychain ("tok_" and the tracker's raw value):
// each creates a ticket with one POST and offers no pickers.

#include "TicketService.h"

#include "AppError.h"
#include "Credential.h"
#include "Keychain.h"
#include "TrackerReplies.h"

using namespace trackers;

namespace {

const QPair<QByteArray, QByteArray> jsonContent{"Content-Type", "application/json"};

// Notion refuses rich text longer than 2,000 characters; the cut leaves room to spare.
constexpr int notionParagraphCharacters = 1900;

const QString mondayCreateItem =
    QStringLiteral("mutation ($b: ID!, $n: String!) { create_item (board_id: $b, item_name: $n) { id } }");

QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

std::optional<QString> optionalTarget(const TicketDraft &draft)
{
    if (draft.projectId && !draft.projectId->isEmpty())
        return draft.projectId;
    return std::nullopt;
}

// Todoist's task id as text: ids are strings, but a number is taken in its decimal form.
QString todoistTaskId(const QJsonObject &task)
{
    if (const auto id = text(task, QStringLiteral("id")))
        return *id;
    if (const auto id = integer(task, QStringLiteral("id")))
        return QString::number(*id);
    const QJsonValue id = task.value(QStringLiteral("id"));
    if (id.isDouble())
        return QString::number(id.toDouble(), 'g', 17);
    return QStringLiteral("task");
}

} // namespace

QCoro::Task<TicketResult> TicketService::createNotion(TicketDraft draft) const
{
    const QString databaseId = target(draft);
    const QJsonArray title{QJsonObject{{QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), draft.title}}}}};
    QJsonObject page{
        {QStringLiteral("parent"), QJsonObject{{QStringLiteral("database_id"), databaseId}}},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("Name"), QJsonObject{{QStringLiteral("title"), title}}}}},
    };
    if (!draft.description.isEmpty()) {
        const QJsonObject richText{
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("text"),
             QJsonObject{{QStringLiteral("content"), leadingCharacters(draft.description, notionParagraphCharacters)}}}};
        const QJsonObject paragraph{{QStringLiteral("object"), QStringLiteral("block")},
                                    {QStringLiteral("type"), QStringLiteral("paragraph")},
                                    {QStringLiteral("paragraph"),
                                     QJsonObject{{QStringLiteral("rich_text"), QJsonArray{richText}}}}};
        page.insert(QStringLiteral("children"), QJsonArray{paragraph});
    }
    const QString notionToken = token(TicketSystem::notion);

    const Headers headers{{"Authorization", bearer(notionToken)}, {"Notion-Version", "2022-06-28"}, jsonContent};
    const QByteArray reply = co_await request(address(m_endpoints.notion, "/v1/pages"), "POST", headers, jsonBody(page));
    const QJsonObject created = replyObject(reply);
    co_return TicketResult{QStringLiteral("Notion page"), text(created, QStringLiteral("url")).value_or(QString())};
}

QCoro::Task<TicketResult> TicketService::createGitLab(TicketDraft draft) const
{
    // GitLab takes a project's path ("group/project") in place of its id as one segment,
    // so its slashes are encoded too.
    const QUrl url = address(m_endpoints.gitlab, "/api/v4/projects/" + targetSegment(draft) + "/issues");
    const QString gitlabToken = token(TicketSystem::gitlab);

    const QJsonObject body{{QStringLiteral("title"), draft.title}, {QStringLiteral("description"), draft.description}};
    const Headers headers{{"PRIVATE-TOKEN", gitlabToken.toUtf8()}, jsonContent};
    const QByteArray reply = co_await request(url, "POST", headers, jsonBody(body));
    const QJsonObject issue = replyObject(reply);
    const auto iid = integer(issue, QStringLiteral("iid"));
    co_return TicketResult{iid ? QStringLiteral("#%1").arg(*iid) : QStringLiteral("issue"),
                           text(issue, QStringLiteral("web_url")).value_or(QString())};
}

QCoro::Task<TicketResult> TicketService::createAsana(TicketDraft draft) const
{
    const QString projectId = target(draft);
    const QString asanaToken = token(TicketSystem::asana);

    const QJsonObject task{{QStringLiteral("name"), draft.title},
                           {QStringLiteral("notes"), draft.description},
                           {QStringLiteral("projects"), QJsonArray{projectId}}};
    const Headers headers{{"Authorization", bearer(asanaToken)}, jsonContent};
    const QByteArray body = jsonBody({{QStringLiteral("data"), task}});
    const QByteArray reply = co_await request(address(m_endpoints.asana, "/api/1.0/tasks"), "POST", headers, body);
    const QJsonObject data = object(replyObject(reply), QStringLiteral("data"));
    co_return TicketResult{QStringLiteral("Asana task"), text(data, QStringLiteral("permalink_url")).value_or(QString())};
}

QCoro::Task<TicketResult> TicketService::createTrello(TicketDraft draft) const
{
    const QString listId = target(draft);
    const QString apiKey = credentialForUse(
        m_keychain.get(QStringLiteral("sec_") + rawValue(TicketSystem::trello)).value_or(QString()),
        QStringLiteral("Trello API key"));
    if (apiKey.isEmpty())
        throw AppError(QStringLiteral("Add your Trello API key in Settings."));
    const QString trelloToken = token(TicketSystem::trello);

    // Trello takes everything in the query, the credentials included.
    const QByteArray query = "key=" + encoded(apiKey) + "&token=" + encoded(trelloToken) + "&idList="
                             + encoded(listId) + "&name=" + encoded(draft.title) + "&desc=" + encoded(draft.description);
    const QByteArray reply = co_await request(address(m_endpoints.trello, "/1/cards?" + query), "POST", Headers(), std::nullopt);
    co_return TicketResult{QStringLiteral("Trello card"), text(replyObject(reply), QStringLiteral("shortUrl")).value_or(QString())};
}

QCoro::Task<TicketResult> TicketService::createClickUp(TicketDraft draft) const
{
    const QUrl url = address(m_endpoints.clickup, "/api/v2/list/" + targetSegment(draft) + "/task");
    const QString clickupToken = token(TicketSystem::clickup);

    const QJsonObject body{{QStringLiteral("name"), draft.title}, {QStringLiteral("description"), draft.description}};
    const Headers headers{{"Authorization", clickupToken.toUtf8()}, jsonContent};
    const QByteArray reply = co_await request(url, "POST", headers, jsonBody(body));
    co_return TicketResult{QStringLiteral("ClickUp task"), text(replyObject(reply), QStringLiteral("url")).value_or(QString())};
}

QCoro::Task<TicketResult> TicketService::createMonday(TicketDraft draft) const
{
    const QString boardId = target(draft);
    const QString mondayToken = token(TicketSystem::monday);

    const QJsonObject body{
        {QStringLiteral("query"), mondayCreateItem},
        {QStringLiteral("variables"), QJsonObject{{QStringLiteral("b"), boardId}, {QStringLiteral("n"), draft.title}}}};
    const Headers headers{{"Authorization", mondayToken.toUtf8()}, jsonContent};
    const QByteArray reply = co_await request(address(m_endpoints.monday, "/v2"), "POST", headers, jsonBody(body));
    const QJsonObject result = replyObject(reply);
    const auto errors = objects(result.value(QStringLiteral("errors")));
    if (errors && !errors->isEmpty())
        throw AppError(text(errors->first(), QStringLiteral("message"))
                           .value_or(label(TicketSystem::monday) + QStringLiteral(" error")));
    const QJsonObject item = object(object(result, QStringLiteral("data")), QStringLiteral("create_item"));
    co_return TicketResult{QStringLiteral("monday item ") + text(item, QStringLiteral("id")).value_or(QStringLiteral("item")),
                           QString()};
}

QCoro::Task<qint64> TicketService::shortcutWorkflowState(QNetworkAccessManager &network, TrackerEndpoints endpoints,
                                                        std::shared_ptr<QHash<QString, qint64>> states, Headers headers,
                                                        std::optional<QString> groupId)
{
    const QString key = groupId.value_or(QString());
    if (const auto known = states->constFind(key); known != states->constEnd())
        co_return *known;
    const QUrl host = endpoints.shortcut;

    std::optional<qint64> workflowId;
    if (groupId) {
        const QByteArray group = co_await send(network, endpoints.requestTimeout,
                                               address(host, "/api/v3/groups/" + encoded(*groupId)), "GET", headers,
                                               std::nullopt);
        const QJsonArray ids = replyObject(group).value(QStringLiteral("workflow_ids")).toArray();
        if (!ids.isEmpty() && ids.first().isDouble())
            workflowId = qint64(ids.first().toDouble());
    }
    const QByteArray workflows =
        co_await send(network, endpoints.requestTimeout, address(host, "/api/v3/workflows"), "GET", headers, std::nullopt);
    for (const QJsonObject &workflow : replyObjects(workflows)) {
        if (workflowId && integer(workflow, QStringLiteral("id")) != workflowId)
            continue;
        if (const auto state = integer(workflow, QStringLiteral("default_state_id"))) {
            states->insert(key, *state);
            co_return *state;
        }
    }
    throw AppError(QStringLiteral("Shortcut has no workflow to put the story in."));
}

QCoro::Task<TicketResult> TicketService::createShortcut(TicketDraft draft) const
{
    QJsonObject body{{QStringLiteral("name"), draft.title}, {QStringLiteral("description"), draft.description}};
    const std::optional<QString> groupId = optionalTarget(draft);
    if (groupId)
        body.insert(QStringLiteral("group_id"), *groupId);
    const QString shortcutToken = token(TicketSystem::shortcut);

    const Headers headers{{"Shortcut-Token", shortcutToken.toUtf8()}, jsonContent};
    QNetworkAccessManager &network = m_network;
    const TrackerEndpoints endpoints = m_endpoints;
    QCoro::Task<qint64> lookup = shortcutWorkflowState(network, endpoints, m_shortcutStates, headers, groupId);
    body.insert(QStringLiteral("workflow_state_id"), co_await std::move(lookup));
    // Nothing of the service is used from here on: it may be gone by now.
    const QByteArray reply = co_await send(network, endpoints.requestTimeout, address(endpoints.shortcut, "/api/v3/stories"),
                                           "POST", headers, jsonBody(body));
    const QJsonObject story = replyObject(reply);
    const auto id = integer(story, QStringLiteral("id"));
    co_return TicketResult{id ? QStringLiteral("#%1").arg(*id) : QStringLiteral("story"),
                           text(story, QStringLiteral("app_url")).value_or(QString())};
}

QCoro::Task<TicketResult> TicketService::createTodoist(TicketDraft draft) const
{
    QJsonObject body{{QStringLiteral("content"), draft.title}, {QStringLiteral("description"), draft.description}};
    if (const auto projectId = optionalTarget(draft))
        body.insert(QStringLiteral("project_id"), *projectId);
    const QString todoistToken = token(TicketSystem::todoist);
    const QUrl webHost = m_endpoints.todoistWeb;

    const Headers headers{{"Authorization", bearer(todoistToken)}, jsonContent};
    const QByteArray reply =
        co_await request(address(m_endpoints.todoist, "/api/v1/tasks"), "POST", headers, jsonBody(body));
    const QJsonObject task = replyObject(reply);
    if (const auto url = text(task, QStringLiteral("url")))
        co_return TicketResult{QStringLiteral("Todoist task"), *url};
    const QUrl link = address(webHost, "/showTask?id=" + encoded(todoistTaskId(task)));
    co_return TicketResult{QStringLiteral("Todoist task"), link.toString(QUrl::FullyEncoded)};
}
