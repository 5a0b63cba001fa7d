/*
 * Runs the ticket service's Linear, Jira and GitHub paths through a shared TrackerHarness. Each
 * test puts credentials into h->config, queues a canned reply with h->reply, drives a create or
 * picker task to its end with run, and then checks both the returned value or error text and the
 * request recorded in h->sent. initTestCase builds the harness once, and init calls h->reset()
 * before every test so each one starts from the harness's reset state. Data-driven tests pair a
 * _data function that fills rows with a body that fetches them. Request bodies are compared as
 * parsed JSON objects, so key order and spacing do not count.
 */
#include "TrackerHarness.h"

#include <QJsonArray>

// Linear, Jira and GitHub: creation and their project and assignee pickers. Jira runs
// over TLS against the user's "domain", here the loopback TLS server.
class TestPickerTrackers : public QObject {
    Q_OBJECT

    std::unique_ptr<TrackerHarness> h;

    // Sets all three Jira settings the service asks for. jiraIncompleteConfiguration leaves the
    // email out to show that each one is required, and the domain is the harness's loopback TLS
    // server.
    void configureJira()
    {
        h->config->setJiraDomain(h->jiraDomain());
        h->config->setJiraEmail(QStringLiteral("me@example.com"));
        h->config->setJiraApiToken(QStringLiteral("jira-tok"));
    }

    // Builds an expected picker list from id/name pairs, keeping their order. For example {{"t1",
    // "Core"}} gives one Option with id "t1" and name "Core"; QCOMPARE then needs the service to
    // return options in the same order.
    static QList<Option> options(std::initializer_list<std::pair<const char *, const char *>> pairs)
    {
        QList<Option> list;
        for (const auto &[id, name] : pairs)
            list.append({QString::fromUtf8(id), QString::fromUtf8(name)});
        return list;
    }

    // The exact GraphQL text a Linear create must carry, defined after the class.
    // linearCreateSendsIssueInput escapes its line feeds so it can sit inside a JSON string
    // literal.
    static const QString linearMutation;

private slots:
    // One harness serves every test in this class.
    void initTestCase() { h = std::make_unique<TrackerHarness>(); }
    // Clears replies, recorded requests and settings left by the previous test.
    void init() { h->reset(); }

    // Linear

    void linearCreateSendsIssueInput()
    {
        h->config->setLinearApiKey(QStringLiteral("lin_key"));
        TicketDraft draft = draftFor(TicketSystem::linear, QStringLiteral("team-1"));
        draft.assigneeId = QStringLiteral("user-9");
        // "\/" in the reply is JSON's escaped slash, which decodes to "/", so the expected url
        // reads plainly.
        h->reply(200, R"({"data":{"issueCreate":{"success":true,"issue":{"identifier":"ENG-12","url":"https:\/\/linear.test/ENG-12"}}}})");

        // run drives the coroutine to completion; value is set only when creation succeeded.
        QCOMPARE(run(h->service->create(draft)).value,
                 (TicketResult{QStringLiteral("ENG-12"), QStringLiteral("https://linear.test/ENG-12")}));
        const FakeHttpServer::Request &sent = h->sent.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/graphql"));
        // The Linear key goes into the authorization header as it stands, with no "Bearer" prefix.
        QCOMPARE(sent.header("authorization"), QByteArray("lin_key"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        // Each line feed in the mutation becomes the two characters backslash and n, so the
        // spliced text is a valid JSON string. The input's priority 2 is the number the next test
        // pairs with Priority::high.
        QCOMPARE(jsonObject(sent.body), jsonObject(R"({"query":")" + linearMutation.toUtf8().replace("\n", "\\n") + R"(",
            "variables":{"input":{"teamId":"team-1","title":"Fix login","description":"Users cannot sign in.",
                                  "priority":2,"assigneeId":"user-9"}}})"));
    }

    void linearPriorityAndEmptyAssignee()
    {
        h->config->setLinearApiKey(QStringLiteral("k"));
        const QByteArray created = R"({"data":{"issueCreate":{"issue":{"identifier":"A-1","url":"u"}}}})";
        // Linear's numbers run the other way from urgency: low gives 4, medium 3 and high 2.
        for (const auto &[priority, number] : {std::pair{Priority::low, 4}, {Priority::medium, 3}, {Priority::high, 2}}) {
            TicketDraft draft = draftFor(TicketSystem::linear, QStringLiteral("t"));
            draft.priority = priority;
            // An empty but non-null assignee id. The key check below shows it is left out of the
            // input rather than sent as "".
            draft.assigneeId = QString(QLatin1String(""));
            h->reply(200, created);
            QVERIFY(run(h->service->create(draft)).value);
            // last() is the request made in this round of the loop.
            const QJsonObject input = jsonObject(h->sent.last().body)[QStringLiteral("variables")][QStringLiteral("input")].toObject();
            QCOMPARE(input.value(QStringLiteral("priority")).toInt(), number);
            // QJsonObject::keys returns its keys sorted, so this list is alphabetical. What
            // matters is that assigneeId is absent.
            QCOMPARE(input.keys(), (QStringList{QStringLiteral("description"), QStringLiteral("priority"),
                                                QStringLiteral("teamId"), QStringLiteral("title")}));
        }
    }

    void linearReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error"); // empty: created "A-1"

        // A non-empty errors array decides the outcome even when data also holds a complete issue.
        QTest::newRow("error message wins over data") << 200 << QByteArray(R"({"errors":[{"message":"Team not found"}],"data":{"issueCreate":{"issue":{"identifier":"A-1","url":"u"}}}})") << QStringLiteral("Team not found");
        // With no message in the first error, the fixed text "Linear error" is used.
        QTest::newRow("error without message") << 200 << QByteArray(R"({"errors":[{"code":7}]})") << QStringLiteral("Linear error");
        // An empty errors array is skipped, and the data is read as a success.
        QTest::newRow("empty errors list passed over") << 200 << QByteArray(R"({"errors":[],"data":{"issueCreate":{"issue":{"identifier":"A-1","url":"u"}}}})") << QString();
        // A null data, an issue without url, or an identifier that is not a string all give the
        // same "did not return" text.
        QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})") << QStringLiteral("Linear did not return the created issue.");
        QTest::newRow("issue without url") << 200 << QByteArray(R"({"data":{"issueCreate":{"issue":{"identifier":"A-1"}}}})") << QStringLiteral("Linear did not return the created issue.");
        QTest::newRow("identifier not text") << 200 << QByteArray(R"({"data":{"issueCreate":{"issue":{"identifier":1,"url":"u"}}}})") << QStringLiteral("Linear did not return the created issue.");
        // A top-level array instead of an object gives the generic "Unexpected response".
        QTest::newRow("list reply") << 200 << QByteArray("[]") << QStringLiteral("Unexpected response");
        // A non-2xx status is reported before any GraphQL errors are looked at, and the message
        // quotes the body.
        QTest::newRow("HTTP status before GraphQL errors") << 400 << QByteArray(R"({"errors":[{"message":"bad"}]})") << QStringLiteral(R"(HTTP 400: {"errors":[{"message":"bad"}]})");
    }

    void linearReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        h->config->setLinearApiKey(QStringLiteral("k"));
        h->reply(status, reply);
        const auto outcome = run(h->service->create(draftFor(TicketSystem::linear, QStringLiteral("t"))));
        QCOMPARE(outcome.error, error);
        // Only a success has a value to dereference.
        if (error.isEmpty())
            QCOMPARE(outcome.value->key, QStringLiteral("A-1"));
    }

    // Checks run in a fixed order: a create first needs a team, then the key. The team picker
    // needs the key too, and no request goes out in any of these cases.
    void linearChecksTeamBeforeKey()
    {
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::linear))).error, QStringLiteral("Select a Linear team first."));
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::linear, QStringLiteral("t")))).error,
                 QStringLiteral("Linear API key not configured."));
        QCOMPARE(run(h->service->linearTeams()).error, QStringLiteral("Linear API key not configured."));
        QVERIFY(h->sent.isEmpty());
    }

    void linearTeamsAndUsers()
    {
        h->config->setLinearApiKey(QStringLiteral("k"));
        // Team "t2" has no name and is dropped from the options.
        h->reply(200, R"({"data":{"teams":{"nodes":[{"id":"t1","name":"Core"},{"id":"t2"},{"id":"t3","name":"Apps"}]}}})");
        QCOMPARE(run(h->service->listProjects(TicketSystem::linear)).value, options({{"t1", "Core"}, {"t3", "Apps"}}));
        // The teams query is sent with an empty variables object.
        QCOMPARE(jsonObject(h->sent.last().body),
                 jsonObject(R"({"query":"{ teams { nodes { id name } } }","variables":{}})"));

        h->reply(200, R"({"data":{"users":{"nodes":[{"id":"u1","name":"Ada"}]}}})");
        // The team id is passed, but the query compared below is the whole text and filters only
        // on active users.
        QCOMPARE(run(h->service->listAssignees(TicketSystem::linear, QStringLiteral("t1"))).value, options({{"u1", "Ada"}}));
        QCOMPARE(jsonObject(h->sent.last().body)[QStringLiteral("query")].toString(),
                 QStringLiteral("{ users(filter: { active: { eq: true } }) { nodes { id name } } }"));

        // A null data gives an empty list, not an error.
        h->reply(200, R"({"data":null})");
        QCOMPARE(run(h->service->linearTeams()).value, QList<Option>{});
        // Nodes that are not an array also give an empty list, here with no team id at all.
        h->reply(200, R"({"data":{"users":{"nodes":"none"}}})");
        QCOMPARE(run(h->service->listAssignees(TicketSystem::linear, std::nullopt)).value, QList<Option>{});
    }

    // Jira

    void jiraCreateOverTls()
    {
        configureJira();
        TicketDraft draft = draftFor(TicketSystem::jira, QStringLiteral("ENG"));
        draft.assigneeId = QStringLiteral("acc-1");
        // Holds a single line feed and a blank line, to show where the service splits paragraphs.
        draft.description = QStringLiteral("First line\nsecond line\n\nNext paragraph");
        h->reply(201, R"({"id":"100","key":"ENG-7"})");

        // The browse link is built from the configured domain and the returned key.
        QCOMPARE(run(h->service->create(draft)).value,
                 (TicketResult{QStringLiteral("ENG-7"), QStringLiteral("https://%1/browse/ENG-7").arg(h->jiraDomain())}));
        const FakeHttpServer::Request &sent = h->sent.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/rest/api/3/issue"));
        // Basic authentication of the base64-encoded "email:token".
        QCOMPARE(sent.header("authorization"), "Basic " + QByteArray("me@example.com:jira-tok").toBase64());
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        // The description is sent as an Atlassian document: a blank line starts a new paragraph,
        // and a single line feed stays inside the text. Bug is the issue type for draftFor's
        // default type, and the assignee goes in as an accountId.
        QCOMPARE(jsonObject(sent.body), jsonObject(R"({"fields":{
            "project":{"key":"ENG"},"summary":"Fix login",
            "description":{"version":1,"type":"doc","content":[
                {"type":"paragraph","content":[{"type":"text","text":"First line\nsecond line"}]},
                {"type":"paragraph","content":[{"type":"text","text":"Next paragraph"}]}]},
            "issuetype":{"name":"Bug"},"assignee":{"accountId":"acc-1"}}})"));
    }

    void jiraDescriptionAndType_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::addColumn<TaskType>("type");
        QTest::addColumn<QString>("issueType");

        // An empty description still sends one paragraph holding a single space. Feature maps to
        // Story.
        QTest::newRow("empty") << QString() << QStringList{QStringLiteral(" ")} << TaskType::feature << QStringLiteral("Story");
        // Splitting "a\n\n\n\nb" at each "\n\n" gives "a", "" and "b", and the empty middle is
        // sent as " ". Chore maps to Task.
        QTest::newRow("four line feeds") << QStringLiteral("a\n\n\n\nb") << QStringList{QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("b")}
                                         << TaskType::chore << QStringLiteral("Task");
        // "a\n\n\nb" splits once, at its first "\n\n", into "a" and "\nb"; the line feed left over
        // stays at the start of the second paragraph. Task maps to Task.
        QTest::newRow("three line feeds") << QStringLiteral("a\n\n\nb") << QStringList{QStringLiteral("a"), QStringLiteral("\nb")}
                                          << TaskType::task << QStringLiteral("Task");
        // " a \n\n" gives " a " and an empty tail sent as " ". Blanks are kept, not trimmed. Bug
        // maps to Bug.
        QTest::newRow("blanks kept") << QStringLiteral(" a \n\n") << QStringList{QStringLiteral(" a "), QStringLiteral(" ")}
                                     << TaskType::bug << QStringLiteral("Bug");
    }

    void jiraDescriptionAndType()
    {
        QFETCH(QString, description);
        QFETCH(QStringList, paragraphs);
        QFETCH(TaskType, type);
        QFETCH(QString, issueType);
        configureJira();
        TicketDraft draft = draftFor(TicketSystem::jira, QStringLiteral("ENG"));
        draft.description = description;
        draft.type = type;
        h->reply(201, R"({"key":"ENG-1"})");
        QVERIFY(run(h->service->create(draft)).value);

        const QJsonObject fields = jsonObject(h->sent.first().body)[QStringLiteral("fields")].toObject();
        QStringList sentParagraphs;
        for (const QJsonValue &paragraph : fields[QStringLiteral("description")][QStringLiteral("content")].toArray())
            sentParagraphs.append(paragraph[QStringLiteral("content")][0][QStringLiteral("text")].toString());
        QCOMPARE(sentParagraphs, paragraphs);
        QCOMPARE(fields[QStringLiteral("issuetype")][QStringLiteral("name")].toString(), issueType);
        // draftFor sets no assignee, so the assignee field must be absent.
        QVERIFY(!fields.contains(QStringLiteral("assignee")));
    }

    void jiraCreateReplies()
    {
        configureJira();
        // A 201 reply without a key is an error, even though it carries an id.
        h->reply(201, R"({"id":"100"})");
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::jira, QStringLiteral("ENG")))).error,
                 QStringLiteral("Jira did not return an issue key."));
        // An array reply fails with the generic text.
        h->reply(201, R"(["ENG-1"])");
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::jira, QStringLiteral("ENG")))).error,
                 QStringLiteral("Unexpected response"));
    }

    void jiraProjects()
    {
        configureJira();
        // "OPS" has no name and is dropped. Each label is the key, an em dash, then the name.
        h->reply(200, R"({"values":[{"key":"ENG","name":"Engineering"},{"key":"OPS"},{"key":"WEB","name":"Web"}]})");
        QCOMPARE(run(h->service->listProjects(TicketSystem::jira)).value,
                 options({{"ENG", "ENG \u2014 Engineering"}, {"WEB", "WEB \u2014 Web"}}));
        const FakeHttpServer::Request &sent = h->sent.first();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.target, QByteArray("/rest/api/3/project/search"));
        // The GET carries a JSON content type too, with an empty body.
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QVERIFY(sent.body.isEmpty());

        // An object without values gives an empty list; an array reply is an error.
        h->reply(200, R"({"total":0})");
        QCOMPARE(run(h->service->listProjects(TicketSystem::jira)).value, QList<Option>{});
        h->reply(200, R"([])");
        QCOMPARE(run(h->service->listProjects(TicketSystem::jira)).error, QStringLiteral("Unexpected response"));
    }

    void jiraAssignees()
    {
        configureJira();
        // Ada and Dee are kept. Build bot has accountType "app" and c1 has no displayName, so both
        // are dropped.
        const QByteArray users = R"([{"accountId":"a1","displayName":"Ada","accountType":"atlassian"},
            {"accountId":"b1","displayName":"Build bot","accountType":"app"},
            {"accountId":"c1","accountType":"atlassian"},
            {"accountId":"d1","displayName":"Dee","accountType":"atlassian"}])";
        h->reply(200, users);
        QCOMPARE(run(h->service->listAssignees(TicketSystem::jira, QStringLiteral("EN G+"))).value,
                 options({{"a1", "Ada"}, {"d1", "Dee"}}));
        // The project key is percent-encoded into the query: the space becomes %20 and "+" becomes
        // %2B.
        QCOMPARE(h->sent.last().target, QByteArray("/rest/api/3/user/assignable/search?project=EN%20G%2B"));

        h->reply(200, users);
        // An empty project key switches to the site-wide user search with no query.
        QCOMPARE(run(h->service->listAssignees(TicketSystem::jira, QString(QLatin1String("")))).value,
                 options({{"a1", "Ada"}, {"d1", "Dee"}}));
        QCOMPARE(h->sent.last().target, QByteArray("/rest/api/3/users/search"));

        // An object reply, here with no project, gives an empty list.
        h->reply(200, R"({"values":[]})");
        QCOMPARE(run(h->service->listAssignees(TicketSystem::jira, std::nullopt)).value, QList<Option>{});
    }

    void jiraIncompleteConfiguration()
    {
        // The email is left unset, so the configuration is incomplete.
        h->config->setJiraDomain(h->jiraDomain());
        h->config->setJiraApiToken(QStringLiteral("t"));
        const QString incomplete = QStringLiteral("Jira configuration incomplete (domain, email, token).");
        QCOMPARE(run(h->service->listProjects(TicketSystem::jira)).error, incomplete);
        QCOMPARE(run(h->service->listAssignees(TicketSystem::jira, QStringLiteral("ENG"))).error, incomplete);
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::jira, QStringLiteral("ENG")))).error, incomplete);
        // A missing project is reported before the incomplete configuration.
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::jira))).error, QStringLiteral("Select a Jira project first."));
        // None of these failures sent a request.
        QVERIFY(h->sent.isEmpty());
    }

    // GitHub

    void githubCreateSendsLabelsAndAssignee()
    {
        // The GitHub token is read from the configuration, not the keychain.
        h->config->setGithubToken(QStringLiteral("ghp_x"));
        TicketDraft draft = draftFor(TicketSystem::github, QStringLiteral("octo/app"));
        draft.assigneeId = QStringLiteral("ada");
        h->reply(201, R"({"number":42,"html_url":"https:\/\/github.test/octo/app/issues/42"})");

        // The key is "#" followed by the issue number.
        QCOMPARE(run(h->service->create(draft)).value,
                 (TicketResult{QStringLiteral("#42"), QStringLiteral("https://github.test/octo/app/issues/42")}));
        const FakeHttpServer::Request &sent = h->sent.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/repos/octo/app/issues"));
        // The token is sent with a "Bearer" prefix.
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer ghp_x"));
        QCOMPARE(sent.header("accept"), QByteArray("application/vnd.github+json"));
        // Sets the GitHub media type and a fixed API version header.
        QCOMPARE(sent.header("x-github-api-version"), QByteArray("2022-11-28"));
        // No content-type header is sent; if one is, its value is printed with the failure.
        QVERIFY2(sent.header("content-type").isEmpty(), sent.header("content-type").constData());
        // Labels are built from the draft's priority and type as "priority:…" and "type:…", and
        // the assignee id is sent as a login in the assignees array.
        QCOMPARE(jsonObject(sent.body), jsonObject(R"({"title":"Fix login","body":"Users cannot sign in.",
            "labels":["priority:high","type:bug"],"assignees":["ada"]})"));
    }

    void githubCreateReplies()
    {
        h->config->setGithubToken(QStringLiteral("t"));
        // A reply missing html_url, or one with a string number, gives the same error.
        for (const QByteArray &reply : {QByteArray(R"({"number":42})"), QByteArray(R"({"number":"42","html_url":"u"})")}) {
            h->reply(201, reply);
            QCOMPARE(run(h->service->create(draftFor(TicketSystem::github, QStringLiteral("o/r")))).error,
                     QStringLiteral("GitHub did not return the created issue."));
        }
        // The repository is checked while a token is still set, so the missing target alone is
        // reported.
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::github))).error, QStringLiteral("Select a GitHub repository first."));
        // An empty token counts as not configured.
        h->config->setGithubToken(QString());
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::github, QStringLiteral("o/r")))).error,
                 QStringLiteral("GitHub token not configured."));
    }

    void githubRepositoriesAndAssignees()
    {
        // With no repository, the assignee picker returns an empty list without needing the token
        // or sending anything.
        QCOMPARE(run(h->service->listAssignees(TicketSystem::github, std::nullopt)).value, QList<Option>{});
        QCOMPARE(run(h->service->listProjects(TicketSystem::github)).error, QStringLiteral("GitHub token not configured."));
        QCOMPARE(run(h->service->listAssignees(TicketSystem::github, QStringLiteral("o/r"))).error,
                 QStringLiteral("GitHub token not configured."));
        QVERIFY(h->sent.isEmpty());

        h->config->setGithubToken(QStringLiteral("t"));
        // Entries without full_name are dropped, and full_name serves as both id and label.
        h->reply(200, R"([{"full_name":"octo/app"},{"name":"x"},{"full_name":"octo/web"}])");
        QCOMPARE(run(h->service->listProjects(TicketSystem::github)).value,
                 options({{"octo/app", "octo/app"}, {"octo/web", "octo/web"}}));
        QCOMPARE(h->sent.last().method, QByteArray("GET"));
        // Lists up to 100 of the user's own and collaborator repositories, most recently updated
        // first.
        QCOMPARE(h->sent.last().target, QByteArray("/user/repos?per_page=100&sort=updated&affiliation=owner,collaborator"));

        // Entries without a login are dropped, and the login is both id and label.
        h->reply(200, R"([{"login":"ada"},{"id":3},{"login":"bo"}])");
        QCOMPARE(run(h->service->listAssignees(TicketSystem::github, QStringLiteral("octo/app"))).value,
                 options({{"ada", "ada"}, {"bo", "bo"}}));
        QCOMPARE(h->sent.last().target, QByteArray("/repos/octo/app/assignees?per_page=100"));

        // A non-array reply gives an empty list, unlike the Jira project picker, which fails.
        h->reply(200, R"({"message":"Not a list"})");
        QCOMPARE(run(h->service->listProjects(TicketSystem::github)).value, QList<Option>{});
    }
};

// Must match what the service sends character for character, including the line feeds and the
// two-space indent.
const QString TestPickerTrackers::linearMutation = QStringLiteral(
    "mutation Create($input: IssueCreateInput!) {\n  issueCreate(input: $input) { success issue { identifier url } }\n}");

QTEST_MAIN(TestPickerTrackers)
#include "tst_picker_trackers.moc"
