// GitLab: an issue in a project, named by its id or its path.

#include "TicketService.h"

#include "AppError.h"
#include "TrackerReplies.h"

using namespace trackers;

QCoro::Task<TicketResult> TicketService::createGitLab(TicketDraft draft) const
{
    // GitLab takes a project's path ("group/project") in place of its id as one segment,
    // so its slashes are encoded too.
    const QUrl url = address(m_endpoints.gitlab, "/api/v4/projects/" + targetSegment(draft) + "/issues");
    const QString gitlabToken = token(TicketSystem::gitlab);

    const QJsonObject body{{QStringLiteral("title"), draft.title}, {QStringLiteral("description"), draft.description}};
    const Headers headers{{"PRIVATE-TOKEN", gitlabToken.toUtf8()}, jsonContent};
    QCoro::Task<QByteArray> sending = request(url, "POST", headers, jsonBody(body));
    const QByteArray reply = co_await std::move(sending);
    const QJsonObject issue = replyObject(reply);
    const auto iid = integer(issue, QStringLiteral("iid"));
    co_return TicketResult{iid ? QStringLiteral("#%1").arg(*iid) : QStringLiteral("issue"),
                           text(issue, QStringLiteral("web_url")).value_or(QString())};
}
