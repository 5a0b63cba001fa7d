#include "TicketService.h"
#include "TrackerNeeds.h"

#include "AppConfig.h"
#include "AppError.h"
#include "Credential.h"
#include "Graphemes.h"
#include "Keychain.h"
#include "ReplyPointer.h"
#include "ReplyWatch.h"
#include "TrackerReplies.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The largest reply read from a tracker. The biggest real answers are the look-ups of a large
// Jira site (every project, with its links) at a few megabytes; a created ticket is a few
// kilobytes.
constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;

// How much of an error reply's body the "HTTP ..." message quotes, in user-perceived characters.
constexpr int errorBodyCharacters = 300;

// The words of an HTML or XML page: without its scripts, styles, comments and tags, the
// common entities read, and every run of white space one blank.
QString markupText(QString page)
{
    static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>|<!--.*?-->"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression numericEntity(QStringLiteral("&#(x[0-9a-fA-F]{1,6}|[0-9]{1,7});"));
    page.remove(hidden).replace(tag, QStringLiteral(" "));
    QString text;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = numericEntity.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        text += QStringView(page).sliced(from, match.capturedStart() - from);
        const QString number = match.captured(1);
        const char32_t code = number.startsWith(u'x') ? number.mid(1).toUInt(nullptr, 16) : number.toUInt();
        text += QChar::isPrint(code) ? QString::fromUcs4(&code, 1) : QStringLiteral(" ");
        from = match.capturedEnd();
    }
    text += QStringView(page).sliced(from);
    for (const auto &[entity, character] : {std::pair{"&lt;", u'<'}, {"&gt;", u'>'}, {"&quot;", u'"'},
                                             {"&apos;", u'\''}, {"&nbsp;", u' '}, {"&amp;", u'&'}})
        text.replace(QLatin1String(entity), QChar(character));
    return text.simplified();
}

// The start of a reply body for an error message: the first characters of its UTF-8 text,
// or nothing when the body is not UTF-8. An error page of a server or proxy in front of the
// tracker gives its words, not its markup.
QString bodyExcerpt(const QByteArray &body, const QString &contentType)
{
    // Stateless, so a sequence cut at the end of the body counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return {};
    const bool markup = contentType.contains(QLatin1String("html"), Qt::CaseInsensitive)
                        || contentType.contains(QLatin1String("xml"), Qt::CaseInsensitive)
                        || text.trimmed().startsWith(u'<');
    if (markup)
        text = markupText(text);
    return Graphemes::left(text, errorBodyCharacters);
}

// Messages for a failed transfer. Qt's own error texts can carry the request address,
// which may hold credentials (Trello's travel in the query), so they are never shown.
QString transferErrorMessage(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Could not connect to the server.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // how Qt ends a request after its transfer timeout
        return QStringLiteral("The request timed out.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("The network connection was lost.");
    default:
        return QStringLiteral("The network request failed.");
    }
}

} // namespace

TicketService::TicketService(QNetworkAccessManager &network, const AppConfig &config, Keychain &keychain,
                             TrackerEndpoints endpoints)
    : m_network(network), m_config(config), m_keychain(keychain), m_endpoints(std::move(endpoints))
{
}

QCoro::Task<TicketResult> TicketService::create(TicketDraft draft)
{
    switch (draft.system) {
    case TicketSystem::linear: co_return co_await createLinear(std::move(draft));
    case TicketSystem::jira: co_return co_await createJira(std::move(draft));
    case TicketSystem::github: co_return co_await createGitHub(std::move(draft));
    case TicketSystem::notion: co_return co_await createNotion(std::move(draft));
    case TicketSystem::gitlab: co_return co_await createGitLab(std::move(draft));
    case TicketSystem::asana: co_return co_await createAsana(std::move(draft));
    case TicketSystem::trello: co_return co_await createTrello(std::move(draft));
    case TicketSystem::clickup: co_return co_await createClickUp(std::move(draft));
    case TicketSystem::monday: co_return co_await createMonday(std::move(draft));
    case TicketSystem::shortcut: co_return co_await createShortcut(std::move(draft));
    case TicketSystem::todoist: co_return co_await createTodoist(std::move(draft));
    case TicketSystem::azureDevops:
    case TicketSystem::basecamp: break;
    }
    throw AppError(label(draft.system) + QStringLiteral(" integration is coming soon."));
}

QCoro::Task<QList<Option>> TicketService::listProjects(TicketSystem system)
{
    switch (system) {
    case TicketSystem::linear: co_return co_await linearTeams();
    case TicketSystem::jira: co_return co_await jiraProjects();
    case TicketSystem::github: co_return co_await githubRepos();
    default: co_return {};
    }
}

QCoro::Task<QList<Option>> TicketService::listAssignees(TicketSystem system, std::optional<QString> projectId)
{
    switch (system) {
    case TicketSystem::linear: co_return co_await linearUsers();
    case TicketSystem::jira: co_return co_await jiraAssignees(std::move(projectId));
    case TicketSystem::github: co_return co_await githubAssignees(std::move(projectId));
    default: co_return {};
    }
}

QCoro::Task<QByteArray> TicketService::request(QUrl address, QByteArray method, Headers headers,
                                               std::optional<QByteArray> body) const
{
    return send(m_network, m_endpoints.requestTimeout, std::move(address), std::move(method), std::move(headers),
                std::move(body));
}

QCoro::Task<QByteArray> TicketService::send(QNetworkAccessManager &network, std::chrono::milliseconds timeout,
                                            QUrl address, QByteArray method, Headers headers,
                                            std::optional<QByteArray> body)
{
    QNetworkRequest request(address);
    request.setTransferTimeout(int(timeout.count()));
    // Credentials travel in headers and, for Trello, in the address: follow no redirect
    // that would carry them to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : std::as_const(headers))
        request.setRawHeader(name, value);

    ReplyPointer reply(
        body ? network.sendCustomRequest(request, method, *body) : network.sendCustomRequest(request, method));
    const ReplyWatch *watch = new ReplyWatch(reply.get(), maxReplyBytes);
    co_await reply.get();
    if (watch->tooLarge())
        throw AppError(QStringLiteral("The reply is larger than 16 MB."));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299)
            throw AppError(QStringLiteral("HTTP %1: ").arg(code)
                           + bodyExcerpt(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString()));
    }
    if (reply->error() != QNetworkReply::NoError)
        throw AppError(transferErrorMessage(reply->error()));
    if (!status.isValid())
        throw AppError(QStringLiteral("No HTTP response"));
    co_return reply->readAll();
}

QString TicketService::target(const TicketDraft &draft)
{
    if (draft.projectId && !draft.projectId->isEmpty())
        return *draft.projectId;
    throw AppError(QStringLiteral("Set the ") + targetLabel(draft.system) + QStringLiteral(" for ")
                   + label(draft.system) + QStringLiteral(" in Settings."));
}

std::optional<QString> TicketService::optionalTarget(const TicketDraft &draft)
{
    if (draft.projectId && !draft.projectId->isEmpty())
        return draft.projectId;
    return std::nullopt;
}

QByteArray TicketService::targetSegment(const TicketDraft &draft)
{
    return segment(draft.system, target(draft));
}

QByteArray TicketService::segment(TicketSystem system, const QString &value)
{
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        throw AppError(QStringLiteral("The ") + targetLabel(system) + QStringLiteral(" for ") + label(system)
                       + QStringLiteral(" cannot be \"") + value + QStringLiteral("\"."));
    return trackers::encoded(value);
}

// "GitLab API token", "Notion internal integration token": the credential's label inside a
// sentence, its first word lower-cased unless it is an abbreviation.
static QString credentialInSentence(TicketSystem system)
{
    QString credential = credentialLabel(system);
    const QString firstWord = credential.section(QLatin1Char(' '), 0, 0);
    if (firstWord != firstWord.toUpper())
        credential[0] = credential[0].toLower();
    return label(system) + QLatin1Char(' ') + credential;
}

QString TicketService::token(TicketSystem system) const
{
    const QString value = credentialForUse(m_keychain.get(QStringLiteral("tok_") + rawValue(system)).value_or(QString()),
                                           credentialInSentence(system));
    if (!value.isEmpty())
        return value;
    throw AppError(QStringLiteral("Add your ") + credentialInSentence(system) + QStringLiteral(" in Settings."));
}
