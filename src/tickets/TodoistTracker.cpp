// Todoist: a task, in a project when one is set.

#include "TicketService.h"

#include "AppError.h"
#include "TrackerReplies.h"

using namespace trackers;

namespace {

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

QCoro::Task<TicketResult> TicketService::createTodoist(TicketDraft draft) const
{
    QJsonObject body{{QStringLiteral("content"), draft.title}, {QStringLiteral("description"), draft.description}};
    if (const auto projectId = optionalTarget(draft))
        body.insert(QStringLiteral("project_id"), *projectId);
    const QString todoistToken = token(TicketSystem::todoist);
    const QUrl webHost = m_endpoints.todoistWeb;

    const Headers headers{{"Authorization", bearer(todoistToken)}, jsonContent};
    QCoro::Task<QByteArray> sending =
        request(address(m_endpoints.todoist, "/api/v1/tasks"), "POST", headers, jsonBody(body));
    const QByteArray reply = co_await std::move(sending);
    const QJsonObject task = replyObject(reply);
    if (const auto url = text(task, QStringLiteral("url")))
        co_return TicketResult{QStringLiteral("Todoist task"), *url};
    const QUrl link = address(webHost, "/showTask?id=" + encoded(todoistTaskId(task)));
    co_return TicketResult{QStringLiteral("Todoist task"), link.toString(QUrl::FullyEncoded)};
}
