// monday: an item on a board, made through its GraphQL interface.

#include "TicketService.h"

#include "AppError.h"
#include "TrackerReplies.h"

using namespace trackers;

namespace {

const QString mondayCreateItem =
    QStringLiteral("mutation ($b: ID!, $n: String!) { create_item (board_id: $b, item_name: $n) { id } }");

} // namespace

QCoro::Task<TicketResult> TicketService::createMonday(TicketDraft draft) const
{
    const QString boardId = target(draft);
    const QString mondayToken = token(TicketSystem::monday);

    const QJsonObject body{
        {QStringLiteral("query"), mondayCreateItem},
        {QStringLiteral("variables"), QJsonObject{{QStringLiteral("b"), boardId}, {QStringLiteral("n"), draft.title}}}};
    const Headers headers{{"Authorization", mondayToken.toUtf8()}, jsonContent};
    QCoro::Task<QByteArray> sending = request(address(m_endpoints.monday, "/v2"), "POST", headers, jsonBody(body));
    const QByteArray reply = co_await std::move(sending);
    const QJsonObject result = replyObject(reply);
    const auto errors = objects(result.value(QStringLiteral("errors")));
    if (errors && !errors->isEmpty())
        throw AppError(text(errors->first(), QStringLiteral("message"))
                           .value_or(label(TicketSystem::monday) + QStringLiteral(" error")));
    const QJsonObject item = object(object(result, QStringLiteral("data")), QStringLiteral("create_item"));
    co_return TicketResult{QStringLiteral("monday item ") + text(item, QStringLiteral("id")).value_or(QStringLiteral("item")),
                           QString()};
}
