// Shortcut: a story, in a group when one is set, in the default state of its workflow.

#include "TicketService.h"

#include "AppError.h"
#include "TrackerReplies.h"

using namespace trackers;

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
        QCoro::Task<QByteArray> asking =
            send(network, endpoints.requestTimeout,
                 address(host, "/api/v3/groups/" + segment(TicketSystem::shortcut, *groupId)), "GET", headers, std::nullopt);
        const QByteArray group = co_await std::move(asking);
        const QJsonArray ids = replyObject(group).value(QStringLiteral("workflow_ids")).toArray();
        if (!ids.isEmpty() && ids.first().isDouble())
            workflowId = qint64(ids.first().toDouble());
    }
    QCoro::Task<QByteArray> listing =
        send(network, endpoints.requestTimeout, address(host, "/api/v3/workflows"), "GET", headers, std::nullopt);
    const QByteArray workflows = co_await std::move(listing);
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
    if (groupId) {
        segment(TicketSystem::shortcut, *groupId); // refuses "." and ".." before anything is sent
        body.insert(QStringLiteral("group_id"), *groupId);
    }
    const QString shortcutToken = token(TicketSystem::shortcut);

    const Headers headers{{"Shortcut-Token", shortcutToken.toUtf8()}, jsonContent};
    QNetworkAccessManager &network = m_network;
    const TrackerEndpoints endpoints = m_endpoints;
    const std::shared_ptr<QHash<QString, qint64>> states = m_shortcutStates;
    QCoro::Task<qint64> lookup = shortcutWorkflowState(network, endpoints, states, headers, groupId);
    const qint64 workflowState = co_await std::move(lookup);
    body.insert(QStringLiteral("workflow_state_id"), workflowState);
    // Nothing of the service is used from here on: it may be gone by now.
    QByteArray reply;
    try {
        QCoro::Task<QByteArray> sending = send(network, endpoints.requestTimeout,
                                               address(endpoints.shortcut, "/api/v3/stories"), "POST", headers, jsonBody(body));
        reply = co_await std::move(sending);
    } catch (const AppError &) {
        // The state may have been deleted or moved since it was looked up: the next push asks again.
        states->remove(groupId.value_or(QString()));
        throw;
    }
    const QJsonObject story = replyObject(reply);
    const auto id = integer(story, QStringLiteral("id"));
    co_return TicketResult{id ? QStringLiteral("#%1").arg(*id) : QStringLiteral("story"),
                           text(story, QStringLiteral("app_url")).value_or(QString())};
}
