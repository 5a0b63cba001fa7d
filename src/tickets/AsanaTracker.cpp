// Asana: a task in a project.

#include "TicketService.h"

#include "AppError.h"
#include "TrackerReplies.h"

using namespace trackers;

QCoro::Task<TicketResult> TicketService::createAsana(TicketDraft draft) const
{
    const QString projectId = target(draft);
    const QString asanaToken = token(TicketSystem::asana);

    const QJsonObject task{{QStringLiteral("name"), draft.title},
                           {QStringLiteral("notes"), draft.description},
                           {QStringLiteral("projects"), QJsonArray{projectId}}};
    const Headers headers{{"Authorization", bearer(asanaToken)}, jsonContent};
    const QByteArray body = jsonBody({{QStringLiteral("data"), task}});
    QCoro::Task<QByteArray> sending = request(address(m_endpoints.asana, "/api/1.0/tasks"), "POST", headers, body);
    const QByteArray reply = co_await std::move(sending);
    const QJsonObject data = object(replyObject(reply), QStringLiteral("data"));
    co_return TicketResult{QStringLiteral("Asana task"), text(data, QStringLiteral("permalink_url")).value_or(QString())};
}
