// Trello: a card in a list; its key and token travel in the query.

#include "TicketService.h"

#include "AppError.h"
#include "Credential.h"
#include "Keychain.h"
#include "TrackerReplies.h"

using namespace trackers;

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
    QCoro::Task<QByteArray> sending =
        request(address(m_endpoints.trello, "/1/cards?" + query), "POST", Headers(), std::nullopt);
    const QByteArray reply = co_await std::move(sending);
    co_return TicketResult{QStringLiteral("Trello card"), text(replyObject(reply), QStringLiteral("shortUrl")).value_or(QString())};
}
