/*
 * Tests the request step that every tracker shares, and the checks that come before it.
 * Coming-soon and picker-less trackers must answer without a request. HTTP statuses, bodies,
 * redirects, oversized replies and transfer failures must become fixed, readable messages. Targets
 * and credentials are checked before anything is sent and then placed into addresses. Tests put
 * tokens into h->keychain.items or h->config, queue replies on the harness, and count h->sent to
 * prove that a refusal came before the network. Some tests build their own TicketService over
 * TrackerEndpoints to point a tracker at local sockets.
 */
#include "TrackerHarness.h"

#include <QTcpServer>
#include <QTcpSocket>

// The service frame: dispatch, the one request step with its error texts, the target and
// token look-ups, and how values are placed into addresses.
class TestTicketService : public QObject {
    Q_OBJECT

    std::unique_ptr<TrackerHarness> h;

    // A ClickUp push: one POST with the token from the keychain, a convenient probe of the request step.
    Outcome<TicketResult> pushToClickUp()
    {
        // ClickUp's token is looked up under the keychain account "tok_clickup", and the target is
        // list "901".
        h->keychain.items.insert(QStringLiteral("tok_clickup"), QStringLiteral("ck-secret"));
        return run(h->service->create(draftFor(TicketSystem::clickup, QStringLiteral("901"))));
    }

private slots:
    // One harness serves every test in this class.
    void initTestCase() { h = std::make_unique<TrackerHarness>(); }
    // Resets the harness before each test so queued replies and recorded requests start empty.
    void init() { h->reset(); }

    void comingSoonTrackersFailWithoutRequest()
    {
        for (TicketSystem system : {TicketSystem::azureDevops, TicketSystem::basecamp}) {
            const auto outcome = run(h->service->create(draftFor(system, QStringLiteral("p"))));
            // The message is the tracker's label followed by the fixed suffix.
            QCOMPARE(outcome.error, label(system) + QStringLiteral(" integration is coming soon."));
        }
        QVERIFY(h->sent.isEmpty());
    }

    void pickersOfOtherTrackersAreEmptyWithoutRequest()
    {
        // Every tracker without a picker must return empty lists as a success, not an error.
        for (TicketSystem system : allCases<TicketSystem>()) {
            if (system == TicketSystem::linear || system == TicketSystem::jira || system == TicketSystem::github)
                continue;
            const auto projects = run(h->service->listProjects(system));
            const auto assignees = run(h->service->listAssignees(system, QStringLiteral("p")));
            // rawValue names the failing tracker in the message.
            QVERIFY2(projects.value && projects.value->isEmpty(), qPrintable(rawValue(system)));
            QVERIFY2(assignees.value && assignees.value->isEmpty(), qPrintable(rawValue(system)));
        }
        QVERIFY(h->sent.isEmpty());
    }

    void httpErrorQuotesStartOfBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        const QByteArray json = "application/json";
        const QByteArray thousand = QByteArray(1000, 'x');
        // The 1000-byte body is cut to its first 300 characters.
        QTest::newRow("long body cut to 300") << 404 << json << thousand << QStringLiteral("HTTP 404: ") + QString(300, QLatin1Char('x'));
        QTest::newRow("short body whole") << 500 << json << QByteArray("0123456789") << QStringLiteral("HTTP 500: 0123456789");
        // An empty body still gives the prefix with its trailing space.
        QTest::newRow("empty body") << 403 << json << QByteArray() << QStringLiteral("HTTP 403: ");
        QTest::newRow("unauthorized") << 401 << json << QByteArray("invalid token") << QStringLiteral("HTTP 401: invalid token");
        // A body that is not valid UTF-8 is left out of the message rather than quoted.
        QTest::newRow("not UTF-8") << 400 << json << QByteArray("\xff\xfe bad") << QStringLiteral("HTTP 400: ");
        // A body ending in the middle of a multi-byte sequence is left out the same way.
        QTest::newRow("UTF-8 cut at the end") << 400 << json << QByteArray("caf\xc3") << QStringLiteral("HTTP 400: ");
        // "e" with a combining accent is one character of two code units.
        const QString accented = QStringLiteral("e\u0301");
        QString accentedBody;
        for (int i = 0; i < 301; ++i)
            accentedBody += accented;
        // 301 pairs make 602 code units. A 300-character cut keeps 300 whole pairs, which is 600
        // code units, so no accent is split from its letter.
        QTest::newRow("characters, not code units") << 422 << json << accentedBody.toUtf8()
                                                    << QStringLiteral("HTTP 422: ") + accentedBody.left(600);

        // A server's or proxy's error page in front of the tracker: its words, not its markup.
        const QByteArray page = R"(<!DOCTYPE html>
<html><head><title>500 Internal Server Error</title>
<style>body { font: 12px sans-serif }</style></head>
<body><h1>Internal   Server Error</h1><!-- upstream 10.0.0.7 -->
<p>The server said &quot;no&quot; &amp; gave up &#8212; try again &#x2192; later.</p>
<script>if (a < b) location.reload()</script></body></html>)";
        const QString words = QStringLiteral("500 Internal Server Error Internal Server Error The server said \"no\" & "
                                             "gave up \u2014 try again \u2192 later.");
        QTest::newRow("HTML page") << 500 << QByteArray("text/html; charset=utf-8") << page << "HTTP 500: " + words;
        // The page is read as HTML even though the reply's content type says JSON.
        QTest::newRow("HTML page sent as JSON") << 502 << json << page << "HTTP 502: " + words;
        // The markup is removed first, and the 1000 x's left are then cut to 300.
        QTest::newRow("long HTML page cut to 300") << 503 << QByteArray("text/html")
                                                   << "<html><body><p>" + thousand + "</p></body></html>"
                                                   << QStringLiteral("HTTP 503: ") + QString(300, QLatin1Char('x'));
    }

    void httpErrorQuotesStartOfBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Queues a reply with this status, body and content type.
        h->reply(status, body, contentType);
        QCOMPARE(pushToClickUp().error, message);
        // Exactly one request: a failed status is not retried.
        QCOMPARE(h->sent.size(), 1);
    }

    void serviceMayGoAwayWhileRequestIsInFlight()
    {
        h->keychain.items.insert(QStringLiteral("tok_clickup"), QStringLiteral("t"));
        h->reply(200, R"({"url":"u"})");
        // The task is created while the service exists.
        QCoro::Task<TicketResult> pending = h->service->create(draftFor(TicketSystem::clickup, QStringLiteral("1")));
        // The service is destroyed with its request still pending.
        h->service.reset();
        // The task still finishes with ClickUp's fixed key "ClickUp task" and the url from the
        // reply.
        QCOMPARE(run(std::move(pending)).value, (TicketResult{QStringLiteral("ClickUp task"), QStringLiteral("u")}));
    }

    void credentialsAreNotRedirectedToAnotherServer()
    {
        // Redirects to the harness's Jira TLS server.
        h->redirect(302, "https://" + h->jiraDomain().toUtf8() + "/collect");
        const auto outcome = pushToClickUp();
        // A 3xx is reported as an HTTP error with an empty quote.
        QCOMPARE(outcome.error, QStringLiteral("HTTP 302: "));
        // Only one request is recorded, so the redirect was not followed with the ClickUp token.
        QCOMPARE(h->sent.size(), 1);
    }

    void successWithEmptyBodyFailsAsJson()
    {
        h->reply(201, QByteArray());
        const auto outcome = pushToClickUp();
        QVERIFY(!outcome.value);
        // The error starts with a fixed prefix, followed by the parser's own message.
        QVERIFY2(outcome.error.startsWith(QStringLiteral("The response is not valid JSON: ")), qPrintable(outcome.error));
    }

    // A reply without end is cut off at the bound, not read into memory.
    void endlessReplyIsRefused()
    {
        h->replyWithoutEnd();
        // The bound is 16 MB.
        QCOMPARE(pushToClickUp().error, QStringLiteral("The reply is larger than 16 MB."));
    }

    void transferFailuresNameNoAddressOrCredential()
    {
        // A port held and never listened on: a connection to it is refused, and neither another
        // server nor the connection's own end (a socket that meets itself) can take it meanwhile.
        QTcpSocket held;
        // Port 0 lets the system pick a free port.
        QVERIFY(held.bind(QHostAddress::LocalHost, 0));
        const QUrl refusing(QStringLiteral("http://127.0.0.1:%1").arg(held.localPort()));
        QTcpServer silent; // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));

        // Points Trello at the refusing port and Notion at the silent server.
        TrackerEndpoints endpoints;
        endpoints.trello = refusing;
        endpoints.notion = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        TicketService service(h->network, *h->config, h->keychain, endpoints);
        // Only the silent server waits for the time-out: a refused connection must not race it
        // on a busy machine.
        endpoints.requestTimeout = std::chrono::milliseconds(300);
        // Built with the 300 ms time-out set just above.
        TicketService impatient(h->network, *h->config, h->keychain, endpoints);

        // Trello's credentials travel in the address: the message must not show it.
        h->keychain.items.insert(QStringLiteral("sec_trello"), QStringLiteral("trello-key"));
        h->keychain.items.insert(QStringLiteral("tok_trello"), QStringLiteral("trello-token"));
        // The message is fixed text with no address in it.
        QCOMPARE(run(service.create(draftFor(TicketSystem::trello, QStringLiteral("list")))).error,
                 QStringLiteral("Could not connect to the server."));

        h->keychain.items.insert(QStringLiteral("tok_notion"), QStringLiteral("n"));
        // The silent server never answers, so only the time-out ends the request.
        QCOMPARE(run(impatient.create(draftFor(TicketSystem::notion, QStringLiteral("db")))).error,
                 QStringLiteral("The request timed out."));
    }

    void missingTargetOrTokenIsNamed_data()
    {
        QTest::addColumn<TicketSystem>("system");
        QTest::addColumn<QString>("projectId");
        // A flat list of account and value pairs.
        QTest::addColumn<QStringList>("keychain"); // account, value, ...
        QTest::addColumn<QString>("message");

        // A null string here stands for no target at all.
        const QString noTarget;
        // Notion has neither target nor token, and the target is reported first.
        QTest::newRow("notion target before token") << TicketSystem::notion << noTarget << QStringList{}
                                                    << QStringLiteral("Set the Database ID for Notion in Settings.");
        QTest::newRow("gitlab target") << TicketSystem::gitlab << noTarget << QStringList{}
                                       << QStringLiteral("Set the Project ID for GitLab in Settings.");
        QTest::newRow("asana target") << TicketSystem::asana << noTarget << QStringList{}
                                      << QStringLiteral("Set the Project ID for Asana in Settings.");
        QTest::newRow("trello target") << TicketSystem::trello << noTarget << QStringList{}
                                       << QStringLiteral("Set the List ID for Trello in Settings.");
        QTest::newRow("clickup target") << TicketSystem::clickup << noTarget << QStringList{}
                                        << QStringLiteral("Set the List ID for ClickUp in Settings.");
        QTest::newRow("monday target") << TicketSystem::monday << noTarget << QStringList{}
                                       << QStringLiteral("Set the Board ID for monday in Settings.");

        QTest::newRow("notion token") << TicketSystem::notion << QStringLiteral("db") << QStringList{}
                                      << QStringLiteral("Add your Notion internal integration token in Settings.");
        // An empty stored token counts as missing.
        QTest::newRow("gitlab empty token") << TicketSystem::gitlab << QStringLiteral("7")
                                            << QStringList{QStringLiteral("tok_gitlab"), QString()}
                                            << QStringLiteral("Add your GitLab API token in Settings.");
        QTest::newRow("shortcut needs no target") << TicketSystem::shortcut << noTarget << QStringList{}
                                                  << QStringLiteral("Add your Shortcut API token in Settings.");
        QTest::newRow("todoist needs no target") << TicketSystem::todoist << noTarget << QStringList{}
                                                 << QStringLiteral("Add your Todoist API token in Settings.");
        // With neither stored, Trello's key is reported before its token.
        QTest::newRow("trello key before token") << TicketSystem::trello << QStringLiteral("list") << QStringList{}
                                                 << QStringLiteral("Add your Trello API key in Settings.");
        QTest::newRow("trello empty key") << TicketSystem::trello << QStringLiteral("list")
                                          << QStringList{QStringLiteral("sec_trello"), QString(),
                                                         QStringLiteral("tok_trello"), QStringLiteral("t")}
                                          << QStringLiteral("Add your Trello API key in Settings.");
        QTest::newRow("trello token") << TicketSystem::trello << QStringLiteral("list")
                                      << QStringList{QStringLiteral("sec_trello"), QStringLiteral("k")}
                                      << QStringLiteral("Add your Trello token in Settings.");
    }

    void missingTargetOrTokenIsNamed()
    {
        QFETCH(TicketSystem, system);
        QFETCH(QString, projectId);
        QFETCH(QStringList, keychain);
        QFETCH(QString, message);
        // Reads the flat list two at a time, and an odd entry left at the end is ignored.
        for (qsizetype i = 0; i + 1 < keychain.size(); i += 2)
            h->keychain.items.insert(keychain[i], keychain[i + 1]); // the fake keeps an empty value as given
        std::optional<QString> target;
        // A null projectId becomes std::nullopt, so draftFor gets no target.
        if (!projectId.isNull())
            target = projectId;
        QCOMPARE(run(h->service->create(draftFor(system, target))).error, message);

        // An empty target counts as missing too.
        if (projectId.isNull() && message.startsWith(QStringLiteral("Set the ")))
            QCOMPARE(run(h->service->create(draftFor(system, QString(QLatin1String(""))))).error, message);
        // Every refusal here happens before a request.
        QVERIFY(h->sent.isEmpty());
    }

    // "." and ".." would be read as steps through the address's path ("/api/v4/issues").
    void dotTargetsAreRefused_data()
    {
        QTest::addColumn<TicketSystem>("system");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QString>("message");
        // The message names the field by its label in Settings.
        QTest::newRow("gitlab .") << TicketSystem::gitlab << "." << QStringLiteral("The Project ID for GitLab cannot be \".\".");
        QTest::newRow("gitlab ..") << TicketSystem::gitlab << ".." << QStringLiteral("The Project ID for GitLab cannot be \"..\".");
        QTest::newRow("clickup .") << TicketSystem::clickup << "." << QStringLiteral("The List ID for ClickUp cannot be \".\".");
        QTest::newRow("clickup ..") << TicketSystem::clickup << ".." << QStringLiteral("The List ID for ClickUp cannot be \"..\".");
        // Shortcut's group is optional, yet "." and ".." are still refused.
        QTest::newRow("shortcut .") << TicketSystem::shortcut << "." << QStringLiteral("The Group ID (optional) for Shortcut cannot be \".\".");
        QTest::newRow("shortcut ..") << TicketSystem::shortcut << ".." << QStringLiteral("The Group ID (optional) for Shortcut cannot be \"..\".");
    }

    void dotTargetsAreRefused()
    {
        QFETCH(TicketSystem, system);
        QFETCH(QString, projectId);
        QFETCH(QString, message);
        // Stores the tracker's token under "tok_" plus its raw value, so only the target is at
        // fault.
        h->keychain.items.insert(QStringLiteral("tok_") + rawValue(system), QStringLiteral("t"));
        QCOMPARE(run(h->service->create(draftFor(system, projectId))).error, message);
        QVERIFY(h->sent.isEmpty());
    }

    // A pasted credential loses the white space around it; a line break inside it could
    // start a header of its own and is refused.
    void credentialsAreTrimmedAndControlsRefused_data()
    {
        QTest::addColumn<TicketSystem>("system");
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QByteArray>("header"); // what is sent, or "" when refused
        QTest::addColumn<QString>("message");
        const QByteArray refused;
        // The trailing CR LF is trimmed, and "tok" is sent.
        QTest::newRow("keychain token, line end") << TicketSystem::gitlab << "tok\r\n" << QByteArray("tok") << QString();
        // A line break inside the value is refused outright, not trimmed.
        QTest::newRow("keychain token, header inside") << TicketSystem::gitlab << "tok\r\nX-Injected: 1" << refused
            << QStringLiteral("The GitLab API token contains a line break or another control character. Enter it again in Settings.");
        // Blanks and the line feed around the GitHub token are trimmed before "Bearer " is added.
        QTest::newRow("github token, blanks") << TicketSystem::github << " ghp \n" << QByteArray("Bearer ghp") << QString();
        QTest::newRow("github token, header inside") << TicketSystem::github << "ghp\nX-Injected: 1" << refused
            << QStringLiteral("The GitHub token contains a line break or another control character. Enter it again in Settings.");
        // A lone carriage return is refused as well.
        QTest::newRow("linear key, header inside") << TicketSystem::linear << "lin\rX-Injected: 1" << refused
            << QStringLiteral("The Linear API key contains a line break or another control character. Enter it again in Settings.");
    }

    void credentialsAreTrimmedAndControlsRefused()
    {
        QFETCH(TicketSystem, system);
        QFETCH(QString, credential);
        QFETCH(QByteArray, header);
        QFETCH(QString, message);
        // Writes the credential to all three stores; each tracker reads only its own.
        h->keychain.items.insert(QStringLiteral("tok_") + rawValue(system), credential);
        h->config->setGithubToken(credential);
        h->config->setLinearApiKey(credential);
        // Holds both the GitLab and the GitHub number field, so both accepted rows succeed.
        h->reply(201, R"({"iid":1,"number":1})");
        // GitHub needs an owner/name target, and GitLab takes the numeric one.
        const QString project = system == TicketSystem::github ? QStringLiteral("octo/app") : QStringLiteral("7");
        const auto outcome = run(h->service->create(draftFor(system, project)));
        // An empty header marks a row that must be refused without a request.
        if (header.isEmpty()) {
            QCOMPARE(outcome.error, message);
            QVERIFY(h->sent.isEmpty());
            return;
        }
        QCOMPARE(h->sent.size(), 1);
        // GitLab's token travels in its own private-token header.
        QCOMPARE(h->sent.first().header(system == TicketSystem::gitlab ? "private-token" : "authorization"), header);
        // Nothing after the line break became a header of its own.
        QVERIFY(!h->sent.first().headers.contains("x-injected"));
    }

    void targetIsUsedWithItsBlanks()
    {
        h->keychain.items.insert(QStringLiteral("tok_asana"), QStringLiteral("a"));
        h->reply(201, R"({"data":{}})");
        QVERIFY(run(h->service->create(draftFor(TicketSystem::asana, QStringLiteral(" 12 ")))).value);
        // The target keeps its blanks and is not trimmed like a credential.
        QCOMPARE(jsonObject(h->sent.first().body)[QStringLiteral("data")][QStringLiteral("projects")].toArray(),
                 QJsonArray{QStringLiteral(" 12 ")});
    }

    // How target values are placed into addresses: a valid id gives the address it always
    // did; anything else is encoded so it stays one path segment or one query value.
    void valuesAreEncodedIntoAddresses_data()
    {
        QTest::addColumn<TicketSystem>("system");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QByteArray>("target");

        QTest::newRow("gitlab numeric") << TicketSystem::gitlab << QStringLiteral("42") << QByteArray("/api/v4/projects/42/issues");
        // GitLab encodes "/" as %2F, so the whole path stays one segment.
        QTest::newRow("gitlab path") << TicketSystem::gitlab << QStringLiteral("group/sub/my-app")
                                     << QByteArray("/api/v4/projects/group%2Fsub%2Fmy-app/issues");
        // Space, "+", "#", "?" and "/" become %20, %2B, %23, %3F and %2F, and "ü" becomes its
        // UTF-8 bytes %C3%BC. The ".." stays, now inside one encoded segment.
        QTest::newRow("gitlab hostile") << TicketSystem::gitlab << QStringLiteral("a b+c#d?e/../ü")
                                        << QByteArray("/api/v4/projects/a%20b%2Bc%23d%3Fe%2F..%2F%C3%BC/issues");
        QTest::newRow("clickup numeric") << TicketSystem::clickup << QStringLiteral("901") << QByteArray("/api/v2/list/901/task");
        // The leading ".." is kept because its slash is encoded, so it cannot step up the path.
        QTest::newRow("clickup hostile") << TicketSystem::clickup << QStringLiteral("../x y+z#f/ü")
                                         << QByteArray("/api/v2/list/..%2Fx%20y%2Bz%23f%2F%C3%BC/task");
        // "-", "_" and "." are unreserved and stay as they are, and the slash between owner and
        // name is kept.
        QTest::newRow("github plain") << TicketSystem::github << QStringLiteral("octo-org/my_app.js")
                                      << QByteArray("/repos/octo-org/my_app.js/issues");
        // Only the name part is encoded; the single separating slash stays.
        QTest::newRow("github hostile") << TicketSystem::github << QStringLiteral("octo/a b+c#d?ü")
                                        << QByteArray("/repos/octo/a%20b%2Bc%23d%3F%C3%BC/issues");
    }

    void valuesAreEncodedIntoAddresses()
    {
        QFETCH(TicketSystem, system);
        QFETCH(QString, projectId);
        QFETCH(QByteArray, target);
        h->keychain.items.insert(QStringLiteral("tok_") + rawValue(system), QStringLiteral("t"));
        // The GitHub row reads its token from the configuration.
        h->config->setGithubToken(QStringLiteral("t"));
        h->reply(201, R"({"number":1,"html_url":"u"})");
        // The outcome is ignored; only the address sent is checked.
        run(h->service->create(draftFor(system, projectId)));
        QCOMPARE(h->sent.size(), 1);
        QCOMPARE(h->sent.first().target, target);
    }

    void trelloQueryIsStrictlyEncoded()
    {
        h->keychain.items.insert(QStringLiteral("sec_trello"), QStringLiteral("k+1"));
        h->keychain.items.insert(QStringLiteral("tok_trello"), QStringLiteral("t/2"));
        // The list id's "&" and "=" must not start a query field of their own.
        TicketDraft draft = draftFor(TicketSystem::trello, QStringLiteral("list 1&x=2"));
        draft.title = QStringLiteral("a+b & c=d #e");
        draft.description = QStringLiteral("naïve?\nline");
        h->reply(200, R"({"shortUrl":"https:\/\/trello.test/c/1"})");
        QCOMPARE(run(h->service->create(draft)).value, (TicketResult{QStringLiteral("Trello card"), QStringLiteral("https://trello.test/c/1")}));

        const FakeHttpServer::Request &sent = h->sent.first();
        // Each value is encoded strictly: "+" %2B, "/" %2F, space %20 rather than "+", "&" %26,
        // "=" %3D, "#" %23, "?" %3F, line feed %0A, "ï" %C3%AF. Fields come in the order key,
        // token, idList, name, desc.
        QCOMPARE(sent.target, QByteArray("/1/cards?key=k%2B1&token=t%2F2&idList=list%201%26x%3D2"
                                         "&name=a%2Bb%20%26%20c%3Dd%20%23e&desc=na%C3%AFve%3F%0Aline"));
        QCOMPARE(sent.method, QByteArray("POST"));
        // Everything travels in the query: no body, no authorization and no content type.
        QVERIFY(sent.body.isEmpty());
        QVERIFY(sent.header("authorization").isEmpty());
        QVERIFY(sent.header("content-type").isEmpty());
    }

    void unusableRepositoryOrDomainFails_data()
    {
        QTest::addColumn<TicketSystem>("system");
        QTest::addColumn<QString>("value");

        // Rejected repositories: one part only, three parts, an empty owner or name, and a "." or
        // ".." part.
        for (const char *repository : {"octo", "octo/app/extra", "/app", "octo/", "octo/..", "./app"})
            QTest::addRow("repository %s", repository) << TicketSystem::github << QString::fromUtf8(repository);
        // Rejected domains: a scheme, a trailing slash or path, a query, user info, a space, or a
        // fragment. Only a bare host name is accepted.
        for (const char *domain : {"https://team.atlassian.net", "team.atlassian.net/", "team.atlassian.net/x?y",
                                   "user@team.atlassian.net", "team atlassian", "team.atlassian.net#top"})
            QTest::addRow("domain %s", domain) << TicketSystem::jira << QString::fromUtf8(domain);
    }

    void unusableRepositoryOrDomainFails()
    {
        QFETCH(TicketSystem, system);
        QFETCH(QString, value);
        // Sets every credential, so the repository or domain under test is the only fault.
        h->config->setGithubToken(QStringLiteral("t"));
        h->config->setJiraEmail(QStringLiteral("me@example.com"));
        h->config->setJiraApiToken(QStringLiteral("t"));
        h->config->setJiraDomain(value);
        // The Jira rows use a fixed project, so only the domain is wrong.
        const QString project = system == TicketSystem::github ? value : QStringLiteral("ENG");

        const QString expected = system == TicketSystem::github
                                     ? QStringLiteral("The GitHub repository must be given as owner/name.")
                                     : QStringLiteral("The Jira domain must be the site's host name, such as "
                                                      "your-team.atlassian.net.");
        QCOMPARE(run(h->service->create(draftFor(system, project))).error, expected);
        // The assignee picker refuses the same values as create.
        QCOMPARE(run(h->service->listAssignees(system, project)).error, expected);
        // Both refusals happen before any request.
        QVERIFY(h->sent.isEmpty());
    }
};

QTEST_MAIN(TestTicketService)
#include "tst_ticket_service.moc"
