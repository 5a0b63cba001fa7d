// Notion: a page in a database, its title and one paragraph of description.

#include "TicketService.h"

#include "AppError.h"
#include "Graphemes.h"
#include "TrackerReplies.h"

using namespace trackers;

namespace {

// Notion refuses rich text longer than 2,000 characters; the cut leaves room to spare.
constexpr int notionParagraphCharacters = 1900;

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
             QJsonObject{{QStringLiteral("content"), Graphemes::left(draft.description, notionParagraphCharacters)}}}};
        const QJsonObject paragraph{{QStringLiteral("object"), QStringLiteral("block")},
                                    {QStringLiteral("type"), QStringLiteral("paragraph")},
                                    {QStringLiteral("paragraph"),
                                     QJsonObject{{QStringLiteral("rich_text"), QJsonArray{richText}}}}};
        page.insert(QStringLiteral("children"), QJsonArray{paragraph});
    }
    const QString notionToken = token(TicketSystem::notion);

    const Headers headers{{"Authorization", bearer(notionToken)}, {"Notion-Version", "2022-06-28"}, jsonContent};
    QCoro::Task<QByteArray> sending = request(address(m_endpoints.notion, "/v1/pages"), "POST", headers, jsonBody(page));
    const QByteArray reply = co_await std::move(sending);
    const QJsonObject created = replyObject(reply);
    co_return TicketResult{QStringLiteral("Notion page"), text(created, QStringLiteral("url")).value_or(QString())};
}
