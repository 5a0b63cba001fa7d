#pragma once

#include "Records.h"
#include "TicketClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class AppConfig;
class Keychain;
class QNetworkAccessManager;

// Where each tracker's web interface lives. The defaults are the public services; tests
// point them at a local server. Jira has no entry: its address is "https://" and the
// domain the user entered in the settings.
struct TrackerEndpoints {
    QUrl linear{QStringLiteral("https://api.linear.app")};
    QUrl github{QStringLiteral("https://api.github.com")};
    QUrl notion{QStringLiteral("https://api.notion.com")};
    QUrl gitlab{QStringLiteral("https://gitlab.com")};
    QUrl asana{QStringLiteral("https://app.asana.com")};
    QUrl trello{QStringLiteral("https://api.trello.com")};
    QUrl clickup{QStringLiteral("https://api.clickup.com")};
    QUrl monday{QStringLiteral("https://api.monday.com")};
    QUrl shortcut{QStringLiteral("https://api.app.shortcut.com")};
    QUrl todoist{QStringLiteral("https://api.todoist.com")};
    // Todoist's web app, for the task link when the reply carries none.
    QUrl todoistWeb{QStringLiteral("https://todoist.com")};
    // How long a request may go without any data before it fails.
    std::chrono::milliseconds requestTimeout{60000};
};

// Creates tickets in the supported trackers and lists the projects and assignees of the
// trackers that offer pickers (Linear, Jira, GitHub). Keeps no state: credentials are read
// from the settings and the keychain at each call, and each operation sends one request.
//
// Every operation runs on the main thread and throws AppError with a message for the
// user; a transfer failure gives a message of its own. No message ever carries a request
// address or a credential. The network manager, settings and keychain must outlive the
// service; an operation in flight does not touch the service after its request is sent,
// so the service may be destroyed while one is pending.
class TicketService : public TicketClient {
public:
    TicketService(QNetworkAccessManager &network, const AppConfig &config, Keychain &keychain,
                  TrackerEndpoints endpoints = {});
    TicketService(const TicketService &) = delete;
    TicketService &operator=(const TicketService &) = delete;

    // Creates the draft's ticket in the draft's tracker.
    QCoro::Task<TicketResult> create(TicketDraft draft) override;
    // Linear teams, Jira projects or GitHub repositories; empty for every other tracker.
    QCoro::Task<QList<Option>> listProjects(TicketSystem system) override;
    // Linear users, Jira or GitHub assignees of the project; empty for every other tracker.
    QCoro::Task<QList<Option>> listAssignees(TicketSystem system, std::optional<QString> projectId) override;
    // Linear's teams; also the settings window's connection test.
    QCoro::Task<QList<Option>> linearTeams();

private:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Sends one request and returns the body of a 2xx reply; other statuses throw
    // "HTTP <code>: <start of body>".
    QCoro::Task<QByteArray> request(QUrl address, QByteArray method, Headers headers,
                                    std::optional<QByteArray> body) const;
    // The same without the service, for flows of several requests: the service may be gone
    // after the first, the network access manager is not.
    static QCoro::Task<QByteArray> send(QNetworkAccessManager &network, std::chrono::milliseconds timeout, QUrl address,
                                        QByteArray method, Headers headers, std::optional<QByteArray> body);
    // The draft's target, or the "Set the ... in Settings." error.
    static QString target(const TicketDraft &draft);
    // The draft's target when it has one; trackers that work without one take this.
    static std::optional<QString> optionalTarget(const TicketDraft &draft);
    // The target encoded as one path segment; "." and ".." are refused, as an address
    // would read them as steps through its path.
    static QByteArray targetSegment(const TicketDraft &draft);
    // The same for any target value of a tracker.
    static QByteArray segment(TicketSystem system, const QString &value);
    // The tracker's keychain token, or the "Add your ... in Settings." error.
    QString token(TicketSystem system) const;

    QCoro::Task<QJsonObject> linearGraphQL(QString query, QJsonObject variables) const;
    QCoro::Task<QList<Option>> linearUsers() const;
    QCoro::Task<TicketResult> createLinear(TicketDraft draft) const;

    struct JiraSite {
        QString base;
        Headers headers;
    };
    JiraSite jiraAuth() const;
    QCoro::Task<QList<Option>> jiraProjects() const;
    QCoro::Task<QList<Option>> jiraAssignees(std::optional<QString> projectId) const;
    QCoro::Task<TicketResult> createJira(TicketDraft draft) const;

    Headers githubHeaders() const;
    QCoro::Task<QList<Option>> githubRepos() const;
    QCoro::Task<QList<Option>> githubAssignees(std::optional<QString> repository) const;
    QCoro::Task<TicketResult> createGitHub(TicketDraft draft) const;

    QCoro::Task<TicketResult> createNotion(TicketDraft draft) const;
    QCoro::Task<TicketResult> createGitLab(TicketDraft draft) const;
    QCoro::Task<TicketResult> createAsana(TicketDraft draft) const;
    QCoro::Task<TicketResult> createTrello(TicketDraft draft) const;
    QCoro::Task<TicketResult> createClickUp(TicketDraft draft) const;
    QCoro::Task<TicketResult> createMonday(TicketDraft draft) const;
    QCoro::Task<TicketResult> createShortcut(TicketDraft draft) const;
    // The default state of the group's workflow, or of the workspace's first one without a
    // group: Shortcut refuses a story without a state. Looked up once per group and session.
    static QCoro::Task<qint64> shortcutWorkflowState(QNetworkAccessManager &network, TrackerEndpoints endpoints,
                                                     std::shared_ptr<QHash<QString, qint64>> states, Headers headers,
                                                     std::optional<QString> groupId);
    QCoro::Task<TicketResult> createTodoist(TicketDraft draft) const;

    QNetworkAccessManager &m_network;
    const AppConfig &m_config;
    Keychain &m_keychain;
    TrackerEndpoints m_endpoints;
    // Shortcut's workflow state by group id ("" without a group). Shared, so a lookup that
    // ends after the service is gone writes into memory that still exists.
    std::shared_ptr<QHash<QString, qint64>> m_shortcutStates = std::make_shared<QHash<QString, qint64>>();
};
