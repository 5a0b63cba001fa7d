// GitHub: its REST interface; a repository is named by its full name, "owner/name".

#include "TicketService.h"

#include "AppConfig.h"
#include "AppError.h"
#include "Credential.h"
#include "TrackerReplies.h"

#include <QStringList>

using namespace trackers;

namespace {

// The repository's path, "/repos/<owner>/<name>", each part encoded. A name that is not
// exactly an owner and a repository cannot be formed into GitHub's address and is refused.
QByteArray repositoryPath(const QString &fullName)
{
    const QStringList parts = fullName.split(QLatin1Char('/'));
    const auto usable = [](const QString &part) {
        return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..");
    };
    if (parts.size() != 2 || !usable(parts[0]) || !usable(parts[1]))
        throw AppError(QStringLiteral("The GitHub repository must be given as owner/name."));
    return "/repos/" + encoded(parts[0]) + '/' + encoded(parts[1]);
}

QList<Option> namedOptions(const QList<QJsonObject> &elements, const QString &key)
{
    QList<Option> options;
    for (const QJsonObject &element : elements)
        if (const auto name = text(element, key))
            options.append({*name, *name});
    return options;
}

} // namespace

TicketService::Headers TicketService::githubHeaders() const
{
    const QString githubToken = credentialForUse(m_config.githubToken(), QStringLiteral("GitHub token"));
    if (githubToken.isEmpty())
        throw AppError(QStringLiteral("GitHub token not configured."));
    return {{"Authorization", bearer(githubToken)},
            {"Accept", "application/vnd.github+json"},
            {"X-GitHub-Api-Version", "2022-11-28"}};
}

QCoro::Task<QList<Option>> TicketService::githubRepos() const
{
    const Headers headers = githubHeaders();
    QCoro::Task<QByteArray> listing =
        request(address(m_endpoints.github, "/user/repos?per_page=100&sort=updated&affiliation=owner,collaborator"),
                "GET", headers, std::nullopt);
    const QByteArray reply = co_await std::move(listing);
    co_return namedOptions(replyObjects(reply), QStringLiteral("full_name"));
}

QCoro::Task<QList<Option>> TicketService::githubAssignees(std::optional<QString> repository) const
{
    if (!repository || repository->isEmpty())
        co_return {};
    const Headers headers = githubHeaders();
    const QUrl url = address(m_endpoints.github, repositoryPath(*repository) + "/assignees?per_page=100");
    QCoro::Task<QByteArray> listing = request(url, "GET", headers, std::nullopt);
    const QByteArray reply = co_await std::move(listing);
    co_return namedOptions(replyObjects(reply), QStringLiteral("login"));
}

QCoro::Task<TicketResult> TicketService::createGitHub(TicketDraft draft) const
{
    if (!draft.projectId || draft.projectId->isEmpty())
        throw AppError(QStringLiteral("Select a GitHub repository first."));
    const Headers headers = githubHeaders();
    const QUrl url = address(m_endpoints.github, repositoryPath(*draft.projectId) + "/issues");

    QJsonObject body{
        {QStringLiteral("title"), draft.title},
        {QStringLiteral("body"), draft.description},
        {QStringLiteral("labels"), QJsonArray{QStringLiteral("priority:") + rawValue(draft.priority),
                                              QStringLiteral("type:") + rawValue(draft.type)}},
    };
    if (draft.assigneeId && !draft.assigneeId->isEmpty())
        body.insert(QStringLiteral("assignees"), QJsonArray{*draft.assigneeId});

    QCoro::Task<QByteArray> sending = request(url, "POST", headers, jsonBody(body));
    const QByteArray reply = co_await std::move(sending);
    const QJsonObject issue = replyObject(reply);
    const auto number = integer(issue, QStringLiteral("number"));
    const auto htmlUrl = text(issue, QStringLiteral("html_url"));
    if (!number || !htmlUrl)
        throw AppError(QStringLiteral("GitHub did not return the created issue."));
    co_return TicketResult{QStringLiteral("#%1").arg(*number), *htmlUrl};
}
