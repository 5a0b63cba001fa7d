// Jira: the REST interface (version 3) of the user's own Jira site.

#include "TicketService.h"

#include "AppConfig.h"
#include "AppError.h"
#include "Credential.h"
#include "TrackerReplies.h"

using namespace trackers;

namespace {

// The site's base address: "https://" and the domain as entered. Anything but a host
// with an optional port (a scheme, a path, a query, a user name) would move the requests
// elsewhere, so such a domain is refused.
QString jiraBase(const QString &domain)
{
    const QUrl base(QStringLiteral("https://") + domain, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || !base.path().isEmpty() || base.hasQuery() || base.hasFragment()
        || !base.userInfo().isEmpty())
        throw AppError(QStringLiteral("The Jira domain must be the site's host name, such as your-team.atlassian.net."));
    return QStringLiteral("https://") + domain;
}

QString issueTypeName(TaskType type)
{
    switch (type) {
    case TaskType::bug: return QStringLiteral("Bug");
    case TaskType::feature: return QStringLiteral("Story");
    case TaskType::task:
    case TaskType::chore: return QStringLiteral("Task");
    }
    return QStringLiteral("Task");
}

// A plain text as an Atlassian document: one paragraph per block separated by an empty
// line; an empty block holds one blank, since Jira refuses empty text nodes.
QJsonObject adf(const QString &text)
{
    QJsonArray paragraphs;
    for (const QString &piece : text.split(QStringLiteral("\n\n"))) {
        const QJsonObject textNode{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"), piece.isEmpty() ? QStringLiteral(" ") : piece}};
        paragraphs.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("paragraph")},
                                      {QStringLiteral("content"), QJsonArray{textNode}}});
    }
    return {{QStringLiteral("version"), 1}, {QStringLiteral("type"), QStringLiteral("doc")},
            {QStringLiteral("content"), paragraphs}};
}

} // namespace

TicketService::JiraSite TicketService::jiraAuth() const
{
    const QString domain = m_config.jiraDomain();
    const QString email = m_config.jiraEmail();
    const QString apiToken = credentialForUse(m_config.jiraApiToken(), QStringLiteral("Jira API token"));
    if (domain.isEmpty() || email.isEmpty() || apiToken.isEmpty())
        throw AppError(QStringLiteral("Jira configuration incomplete (domain, email, token)."));

    const QByteArray credentials = (email + QLatin1Char(':') + apiToken).toUtf8().toBase64();
    return {jiraBase(domain), {{"Authorization", "Basic " + credentials}, {"Content-Type", "application/json"}}};
}

QCoro::Task<QList<Option>> TicketService::jiraProjects() const
{
    const JiraSite site = jiraAuth();
    QCoro::Task<QByteArray> listing =
        request(QUrl(site.base + QStringLiteral("/rest/api/3/project/search")), "GET", site.headers, std::nullopt);
    const QByteArray reply = co_await std::move(listing);

    QList<Option> options;
    const auto values = objects(replyObject(reply).value(QStringLiteral("values")));
    for (const QJsonObject &project : values.value_or(QList<QJsonObject>{})) {
        const auto key = text(project, QStringLiteral("key"));
        const auto name = text(project, QStringLiteral("name"));
        if (key && name)
            options.append({*key, *key + QStringLiteral(" \u2014 ") + *name});
    }
    co_return options;
}

QCoro::Task<QList<Option>> TicketService::jiraAssignees(std::optional<QString> projectId) const
{
    const JiraSite site = jiraAuth();
    const QString path = projectId && !projectId->isEmpty()
                             ? QStringLiteral("/rest/api/3/user/assignable/search?project=")
                                   + QString::fromLatin1(encoded(*projectId))
                             : QStringLiteral("/rest/api/3/users/search");
    QCoro::Task<QByteArray> listing = request(QUrl(site.base + path), "GET", site.headers, std::nullopt);
    const QByteArray reply = co_await std::move(listing);

    QList<Option> options;
    for (const QJsonObject &user : replyObjects(reply)) {
        const auto accountId = text(user, QStringLiteral("accountId"));
        const auto displayName = text(user, QStringLiteral("displayName"));
        // Only people: apps and customer accounts cannot take an issue.
        if (accountId && displayName && text(user, QStringLiteral("accountType")) == QStringLiteral("atlassian"))
            options.append({*accountId, *displayName});
    }
    co_return options;
}

QCoro::Task<TicketResult> TicketService::createJira(TicketDraft draft) const
{
    if (!draft.projectId || draft.projectId->isEmpty())
        throw AppError(QStringLiteral("Select a Jira project first."));
    const JiraSite site = jiraAuth();

    QJsonObject fields{
        {QStringLiteral("project"), QJsonObject{{QStringLiteral("key"), *draft.projectId}}},
        {QStringLiteral("summary"), draft.title},
        {QStringLiteral("description"), adf(draft.description)},
        {QStringLiteral("issuetype"), QJsonObject{{QStringLiteral("name"), issueTypeName(draft.type)}}},
    };
    if (draft.assigneeId && !draft.assigneeId->isEmpty())
        fields.insert(QStringLiteral("assignee"), QJsonObject{{QStringLiteral("accountId"), *draft.assigneeId}});

    const QByteArray body = jsonBody({{QStringLiteral("fields"), fields}});
    QCoro::Task<QByteArray> sending =
        request(QUrl(site.base + QStringLiteral("/rest/api/3/issue")), "POST", site.headers, body);
    const QByteArray reply = co_await std::move(sending);
    const auto key = text(replyObject(reply), QStringLiteral("key"));
    if (!key)
        throw AppError(QStringLiteral("Jira did not return an issue key."));
    co_return TicketResult{*key, site.base + QStringLiteral("/browse/") + QString::fromLatin1(encoded(*key))};
}
