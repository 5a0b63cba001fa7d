// ClickUp: a task in a list.

#include "TicketService.h"

#include "AppError.h"
#include "TrackerReplies.h"

using namespace trackers;

QCoro::Task<TicketResult> TicketService::createClickUp(TicketDraft draft) const
{
    const QUrl url = address(m_endpoints.clickup, "/api/v2/list/" + targetSegment(draft) + "/task");
    const QString clickupToken = token(TicketSystem::clickup);

    const QJsonObject body{{QStringLiteral("name"), draft.title}, {QStringLiteral("description"), draft.description}};
    const Headers headers{{"Authorization", clickupToken.toUtf8()}, jsonContent};
    QCoro::Task<QByteArray> sending = request(url, "POST", headers, jsonBody(body));
    const QByteArray reply = co_await std::move(sending);
    co_return TicketResult{QStringLiteral("ClickUp task"), text(replyObject(reply), QStringLiteral("url")).value_or(QString())};
}
