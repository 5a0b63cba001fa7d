#pragma once

#include "AppConfig.h"
#include "AppError.h"
#include "FakeHttpServer.h"
#include "TaskOutcome.h"
#include "MemoryKeychain.h"
#include "TicketService.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

// Loopback stand-ins for every tracker: the public hosts all point at one plain HTTP
// server and Jira's domain at one TLS server (its certificate trusted in this process
// only). Both answer from one script of canned replies, in order, and record what was
// sent. reset() gives each test fresh settings, keychain and service.
class TrackerHarness {
public:
    TrackerHarness()
        : m_plain([this](const FakeHttpServer::Request &request) { return answer(request); }),
          m_tls([this](const FakeHttpServer::Request &request) { return answer(request); },
                FakeHttpServer::Transport::Tls)
    {
        m_tls.trustInThisProcess();
        reset();
    }

    void reset()
    {
        sent.clear();
        m_script.clear();
        service.reset();
        config.reset();
        // The settings first: written back after their folder was removed, they would
        // make it again and leave it behind.
        m_defaults.reset();
        m_folder = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<QSettings>(m_folder->filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        keychain.items.clear();
        config = std::make_unique<AppConfig>(*m_defaults, keychain, m_folder->path());
        makeService({});
    }

    // Recreates the service with other endpoint settings (the hosts stay on this harness).
    void makeService(TrackerEndpoints endpoints)
    {
        service = std::make_unique<TicketService>(network, *config, keychain, onThisHarness(std::move(endpoints)));
    }

    // `endpoints` with every tracker's public host on this harness.
    TrackerEndpoints onThisHarness(TrackerEndpoints endpoints) const
    {
        const QUrl base = m_plain.baseUrl();
        for (QUrl *host : {&endpoints.linear, &endpoints.github, &endpoints.notion, &endpoints.gitlab, &endpoints.asana,
                           &endpoints.trello, &endpoints.clickup, &endpoints.monday, &endpoints.shortcut,
                           &endpoints.todoist})
            *host = base;
        endpoints.todoistWeb = QUrl(QStringLiteral("https://todoist.test"));
        return endpoints;
    }

    // Jira's domain as the user would enter it: host and port of the TLS server.
    QString jiraDomain() const { return QStringLiteral("127.0.0.1:%1").arg(m_tls.port()); }

    // Queues the reply to the next request.
    void reply(int status, const QByteArray &body, const QByteArray &contentType = "application/json")
    {
        m_script.append({status, body, contentType, {}});
    }
    // Queues the reply to the next request, sent `after` it arrived.
    void replyAfter(std::chrono::milliseconds after, int status, const QByteArray &body)
    {
        FakeHttpServer::Response response = FakeHttpServer::Response::json(status, body);
        response.answerAfter = after;
        m_script.append(response);
    }
    // A reply whose body has no end.
    void replyWithoutEnd() { m_script.append(FakeHttpServer::Response::endless("[", ' ')); }
    void redirect(int status, const QByteArray &location)
    {
        m_script.append({status, {}, {}, {{"Location", location}}});
    }

    QList<FakeHttpServer::Request> sent;
    MemoryKeychain keychain;
    std::unique_ptr<AppConfig> config;
    QNetworkAccessManager network;
    std::unique_ptr<TicketService> service;

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request &request)
    {
        sent.append(request);
        if (m_script.isEmpty())
            return FakeHttpServer::Response::json(599, "no reply was scripted for this request");
        return m_script.takeFirst();
    }

    FakeHttpServer m_plain;
    FakeHttpServer m_tls;
    QList<FakeHttpServer::Response> m_script;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QSettings> m_defaults;
};

// Runs an operation to its end.
template <typename T>
Outcome<T> run(QCoro::Task<T> task)
{
    return outcomeOf(std::move(task));
}

inline QJsonObject jsonObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not a JSON object: %s", json.constData());
    return document.object();
}

inline TicketDraft draftFor(TicketSystem system, std::optional<QString> projectId = std::nullopt)
{
    TicketDraft draft;
    draft.system = system;
    draft.title = QStringLiteral("Fix login");
    draft.description = QStringLiteral("Users cannot sign in.");
    draft.priority = Priority::high;
    draft.type = TaskType::bug;
    draft.projectId = std::move(projectId);
    return draft;
}

// QCOMPARE prints these on mismatch.
namespace QTest {
template <>
inline char *toString(const TicketResult &result)
{
    return qstrdup(QStringLiteral("{key: %1, url: %2}").arg(result.key, result.url).toUtf8().constData());
}
template <>
inline char *toString(const Option &option)
{
    return qstrdup(QStringLiteral("{%1, %2}").arg(option.id, option.name).toUtf8().constData());
}
} // namespace QTest
