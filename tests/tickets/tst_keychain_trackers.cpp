/*
 * Checks the ticket create path of TicketService for the eight trackers whose token sits in the
 * keychain, against the scripted loopback servers of TrackerHarness. Each test stores that
 * tracker's credentials, queues canned replies in the exact order the service will send its
 * requests, runs create to its end, and then inspects the recorded requests or the outcome. One
 * harness lives for the whole class and is reset before every test function and data row, so
 * scripts, recorded requests, keychain items and the service's cached Shortcut lookups never carry
 * over between tests. Within one test they do carry over, and several tests depend on that.
 */
#include "TrackerHarness.h"

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The eight trackers whose token lives in the keychain: one POST each, checked as a table.
class TestKeychainTrackers : public QObject {
    Q_OBJECT

    std::unique_ptr<TrackerHarness> h;

    void storeCredentials(TicketSystem system)
    {
        // Key and value follow one pattern: for gitlab the item is tok_gitlab holding tok-gitlab,
        // which the data table later expects in the private-token header.
        h->keychain.items.insert(QStringLiteral("tok_") + rawValue(system), QStringLiteral("tok-") + rawValue(system));
        // Trello needs a second item: sec_trello is sent as the key= query parameter beside the
        // token.
        if (system == TicketSystem::trello)
            h->keychain.items.insert(QStringLiteral("sec_trello"), QStringLiteral("trello-key"));
    }

    // Shortcut's group (for a story with one) and workflow list, asked for before its first story.
    void scriptShortcutWorkflows(TicketSystem system, bool withGroup = false)
    {
        // Other trackers make no lookups, so nothing extra is queued; a stray reply here would be
        // handed to the create request instead.
        if (system != TicketSystem::shortcut)
            return;
        // Answers GET /api/v3/groups/<id> when the draft names a group; workflow 1 means the story
        // gets 500001.
        if (withGroup)
            h->reply(200, R"({"workflow_ids":[1]})");
        // Workflow list: 500001 is the default state of workflow 1, the one used without a group,
        // and 500002 that of workflow 2.
        h->reply(200, R"([{"id":1,"default_state_id":500001},{"id":2,"default_state_id":500002}])");
    }

    // Built once and shared; nonObjectReplyIsUnexpected walks it in this order without a reset
    // between trackers.
    static const QList<TicketSystem> &keychainTrackers()
    {
        static const QList<TicketSystem> trackers{TicketSystem::notion,  TicketSystem::gitlab,  TicketSystem::asana,
                                                  TicketSystem::trello,  TicketSystem::clickup, TicketSystem::monday,
                                                  TicketSystem::shortcut, TicketSystem::todoist};
        return trackers;
    }

private slots:
    // The servers and the TLS trust are set up once; init only clears the per-test state.
    void initTestCase() { h = std::make_unique<TrackerHarness>(); }
    void init() { h->reset(); }

    // target is the path with its query string, headers are checked only by the names listed, an
    // empty body means none may be sent, and reply is the server's canned answer.
    void createRequestAndResult_data()
    {
        QTest::addColumn<TicketSystem>("system");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<TicketResult>("result");

        // Shared by every row whose body is JSON.
        const QPair<QByteArray, QByteArray> json{"content-type", "application/json"};
        // The escaped slashes in the reply decode to plain ones in JSON, so the expected URL has
        // none; the key is a fixed label, not an id from the reply.
        QTest::newRow("notion") << TicketSystem::notion << QStringLiteral("db1") << QByteArray("/v1/pages")
            << Headers{{"authorization", "Bearer tok-notion"}, {"notion-version", "2022-06-28"}, json}
            << QByteArray(R"({"parent":{"database_id":"db1"},
                "properties":{"Name":{"title":[{"text":{"content":"Fix login"}}]}},
                "children":[{"object":"block","type":"paragraph","paragraph":{"rich_text":[
                    {"type":"text","text":{"content":"Users cannot sign in."}}]}}]})")
            << QByteArray(R"({"object":"page","url":"https:\/\/notion.test/p1"})")
            << TicketResult{QStringLiteral("Notion page"), QStringLiteral("https://notion.test/p1")};
        // The project id goes into the path, and the key is "#" followed by the iid, so iid 7
        // becomes #7.
        QTest::newRow("gitlab") << TicketSystem::gitlab << QStringLiteral("42") << QByteArray("/api/v4/projects/42/issues")
            << Headers{{"private-token", "tok-gitlab"}, json}
            << QByteArray(R"({"title":"Fix login","description":"Users cannot sign in."})")
            << QByteArray(R"({"iid":7,"web_url":"https:\/\/gitlab.test/i/7"})")
            << TicketResult{QStringLiteral("#7"), QStringLiteral("https://gitlab.test/i/7")};
        QTest::newRow("asana") << TicketSystem::asana << QStringLiteral("1200") << QByteArray("/api/1.0/tasks")
            << Headers{{"authorization", "Bearer tok-asana"}, json}
            << QByteArray(R"({"data":{"name":"Fix login","notes":"Users cannot sign in.","projects":["1200"]}})")
            << QByteArray(R"({"data":{"gid":"9","permalink_url":"https:\/\/asana.test/9"}})")
            << TicketResult{QStringLiteral("Asana task"), QStringLiteral("https://asana.test/9")};
        // Trello carries everything in the query string with spaces as %20, and sends no headers
        // or body that are checked.
        QTest::newRow("trello") << TicketSystem::trello << QStringLiteral("list1")
            << QByteArray("/1/cards?key=trello-key&token=tok-trello&idList=list1&name=Fix%20login&desc=Users%20cannot%20sign%20in.")
            << Headers{} << QByteArray()
            << QByteArray(R"({"id":"c1","shortUrl":"https:\/\/trello.test/c/1"})")
            << TicketResult{QStringLiteral("Trello card"), QStringLiteral("https://trello.test/c/1")};
        // ClickUp and monday take the raw token in authorization, with no Bearer prefix.
        QTest::newRow("clickup") << TicketSystem::clickup << QStringLiteral("901") << QByteArray("/api/v2/list/901/task")
            << Headers{{"authorization", "tok-clickup"}, json}
            << QByteArray(R"({"name":"Fix login","description":"Users cannot sign in."})")
            << QByteArray(R"({"id":"abc","url":"https:\/\/clickup.test/t/abc"})")
            << TicketResult{QStringLiteral("ClickUp task"), QStringLiteral("https://clickup.test/t/abc")};
        // A GraphQL mutation with board and name as variables; the key is built from the created
        // id 8812, and the reply has no URL, so it stays empty.
        QTest::newRow("monday") << TicketSystem::monday << QStringLiteral("555") << QByteArray("/v2")
            << Headers{{"authorization", "tok-monday"}, json}
            << QByteArray(R"({"query":"mutation ($b: ID!, $n: String!) { create_item (board_id: $b, item_name: $n) { id } }",
                              "variables":{"b":"555","n":"Fix login"}})")
            << QByteArray(R"({"data":{"create_item":{"id":"8812"}}})")
            << TicketResult{QStringLiteral("monday item 8812"), QString()};
        // project_id is sent only when the draft has one, as the next row shows.
        QTest::newRow("todoist with project") << TicketSystem::todoist << QStringLiteral("220") << QByteArray("/api/v1/tasks")
            << Headers{{"authorization", "Bearer tok-todoist"}, json}
            << QByteArray(R"({"content":"Fix login","description":"Users cannot sign in.","project_id":"220"})")
            << QByteArray(R"({"id":"77","url":"https:\/\/todoist.test/app/task/77"})")
            << TicketResult{QStringLiteral("Todoist task"), QStringLiteral("https://todoist.test/app/task/77")};
        QTest::newRow("todoist without project") << TicketSystem::todoist << QString() << QByteArray("/api/v1/tasks")
            << Headers{{"authorization", "Bearer tok-todoist"}, json}
            << QByteArray(R"({"content":"Fix login","description":"Users cannot sign in."})")
            << QByteArray(R"({"id":"77","url":"u"})") << TicketResult{QStringLiteral("Todoist task"), QStringLiteral("u")};
    }

    void createRequestAndResult()
    {
        QFETCH(TicketSystem, system);
        QFETCH(QString, projectId);
        QFETCH(QByteArray, target);
        QFETCH(Headers, headers);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, reply);
        QFETCH(TicketResult, result);
        storeCredentials(system);
        // One reply for exactly one request; no Shortcut row is here, so no lookups are needed.
        h->reply(200, reply);

        TicketDraft draft = draftFor(system);
        if (!projectId.isEmpty())
            draft.projectId = projectId;
        // TicketResult mismatches print through the toString specialisation in the harness.
        QCOMPARE(run(h->service->create(draft)).value, result);

        QCOMPARE(h->sent.size(), 1);
        const FakeHttpServer::Request &sent = h->sent.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, target);
        // Only the listed headers are compared; others the service sends are not checked.
        for (const auto &[name, value] : headers)
            QCOMPARE(sent.header(name), value);
        // Bodies are compared as parsed objects, so key order and whitespace do not matter; an
        // empty expected body demands an empty sent body.
        if (body.isEmpty())
            QVERIFY(sent.body.isEmpty());
        else
            QCOMPARE(jsonObject(sent.body), jsonObject(body));
    }

    // Replies lacking the fields the service reads, each with the result it falls back to.
    void resultFallbacks_data()
    {
        QTest::addColumn<TicketSystem>("system");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<TicketResult>("result");

        QTest::newRow("notion without url") << TicketSystem::notion << QByteArray("{}") << TicketResult{QStringLiteral("Notion page"), {}};
        QTest::newRow("gitlab without iid") << TicketSystem::gitlab << QByteArray(R"({"web_url":"w"})") << TicketResult{QStringLiteral("issue"), QStringLiteral("w")};
        // A textual iid is not taken as a number: the key falls back to "issue", and with no
        // web_url the URL is empty.
        QTest::newRow("gitlab iid as text") << TicketSystem::gitlab << QByteArray(R"({"iid":"7"})") << TicketResult{QStringLiteral("issue"), {}};
        QTest::newRow("asana without data") << TicketSystem::asana << QByteArray("{}") << TicketResult{QStringLiteral("Asana task"), {}};
        // data present but not an object is treated like missing data.
        QTest::newRow("asana data not object") << TicketSystem::asana << QByteArray(R"({"data":"x"})") << TicketResult{QStringLiteral("Asana task"), {}};
        QTest::newRow("trello without shortUrl") << TicketSystem::trello << QByteArray(R"({"url":"long"})") << TicketResult{QStringLiteral("Trello card"), {}};
        QTest::newRow("clickup without url") << TicketSystem::clickup << QByteArray("{}") << TicketResult{QStringLiteral("ClickUp task"), {}};
        // Without create_item the key is built with the word item in place of the id.
        QTest::newRow("monday without create_item") << TicketSystem::monday << QByteArray(R"({"data":{}})") << TicketResult{QStringLiteral("monday item item"), {}};
        // An empty errors array is not treated as a failure; the created id 3 is still used.
        QTest::newRow("monday empty errors") << TicketSystem::monday << QByteArray(R"({"errors":[],"data":{"create_item":{"id":"3"}}})") << TicketResult{QStringLiteral("monday item 3"), {}};
        QTest::newRow("shortcut without id") << TicketSystem::shortcut << QByteArray(R"({"app_url":"a"})") << TicketResult{QStringLiteral("story"), QStringLiteral("a")};
        QTest::newRow("todoist numeric id, no url") << TicketSystem::todoist << QByteArray(R"({"id":2995104339})")
            << TicketResult{QStringLiteral("Todoist task"), QStringLiteral("https://todoist.test/showTask?id=2995104339")};
        QTest::newRow("todoist text id, no url") << TicketSystem::todoist << QByteArray(R"({"id":"6X7rM8"})")
            << TicketResult{QStringLiteral("Todoist task"), QStringLiteral("https://todoist.test/showTask?id=6X7rM8")};
        // The id is percent-encoded as a query value: & becomes %26 and = becomes %3D.
        QTest::newRow("todoist id needing encoding") << TicketSystem::todoist << QByteArray(R"({"id":"a&b=c"})")
            << TicketResult{QStringLiteral("Todoist task"), QStringLiteral("https://todoist.test/showTask?id=a%26b%3Dc")};
        // No id at all: the literal task takes its place in the built URL.
        QTest::newRow("todoist neither") << TicketSystem::todoist << QByteArray("{}")
            << TicketResult{QStringLiteral("Todoist task"), QStringLiteral("https://todoist.test/showTask?id=task")};
    }

    void resultFallbacks()
    {
        QFETCH(TicketSystem, system);
        QFETCH(QByteArray, reply);
        QFETCH(TicketResult, result);
        storeCredentials(system);
        // The draft's project "p" acts as a Shortcut group, so the group reply and workflow list
        // are queued before the story reply; for other trackers this queues nothing.
        scriptShortcutWorkflows(system, true);
        h->reply(200, reply);
        QCOMPARE(run(h->service->create(draftFor(system, QStringLiteral("p")))).value, result);
    }

    // Shortcut refuses a story without a state: the default state of the group's workflow,
    // or of the first workflow without a group, looked up once per group.
    void shortcutStoryGetsTheWorkflowsDefaultState()
    {
        storeCredentials(TicketSystem::shortcut);
        // First story: workflow list, then POST. The second create below finds the state already
        // known and sends only its POST.
        scriptShortcutWorkflows(TicketSystem::shortcut);
        h->reply(201, R"({"id":5})");
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::shortcut))).value, (TicketResult{QStringLiteral("#5"), QString()}));
        h->reply(201, R"({"id":123,"app_url":"https:\/\/shortcut.test/story/123"})");
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::shortcut))).value,
                 (TicketResult{QStringLiteral("#123"), QStringLiteral("https://shortcut.test/story/123")}));

        // The group lists only workflow 2, so this story gets 500002 and carries group_id; the
        // group and its workflows are fetched because this group is new to the service.
        h->reply(200, R"({"id":"g-1","workflow_ids":[2]})");
        scriptShortcutWorkflows(TicketSystem::shortcut);
        h->reply(201, R"({"id":6})");
        QVERIFY(run(h->service->create(draftFor(TicketSystem::shortcut, QStringLiteral("g-1")))).value);

        QStringList requests;
        for (const FakeHttpServer::Request &sent : std::as_const(h->sent))
            requests << QString::fromLatin1(sent.method + ' ' + sent.target);
        // Six requests across three creates: a lookup before the first story, none before the
        // second, and a group plus a workflow lookup before the third.
        QCOMPARE(requests, (QStringList{"GET /api/v3/workflows", "POST /api/v3/stories", "POST /api/v3/stories",
                                        "GET /api/v3/groups/g-1", "GET /api/v3/workflows", "POST /api/v3/stories"}));
        for (const FakeHttpServer::Request &sent : std::as_const(h->sent))
            QCOMPARE(sent.header("shortcut-token"), QByteArray("tok-shortcut"));
        QCOMPARE(jsonObject(h->sent[1].body), jsonObject(R"({"name":"Fix login","description":"Users cannot sign in.",
                                                             "workflow_state_id":500001})"));
        // The second story reused the cached 500001 without asking again.
        QCOMPARE(jsonObject(h->sent[2].body)[QStringLiteral("workflow_state_id")].toInteger(), 500001);
        QCOMPARE(jsonObject(h->sent[5].body), jsonObject(R"({"name":"Fix login","description":"Users cannot sign in.",
                                                             "group_id":"g-1","workflow_state_id":500002})"));

        // A fresh service forgets the cached state, so the empty workflow list below is the first
        // thing it sees and no story is posted.
        h->reset();
        storeCredentials(TicketSystem::shortcut);
        h->reply(200, "[]");
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::shortcut))).error,
                 QStringLiteral("Shortcut has no workflow to put the story in."));
    }

    // A state deleted in Shortcut after it was looked up: the refused story makes the next
    // push look the state up again instead of failing for the rest of the run.
    void shortcutLooksTheStateUpAgainAfterARefusal()
    {
        // The first create fetches and caches 500001.
        storeCredentials(TicketSystem::shortcut);
        scriptShortcutWorkflows(TicketSystem::shortcut);
        h->reply(201, R"({"id":5})");
        QVERIFY(run(h->service->create(draftFor(TicketSystem::shortcut))).value);
        // The refusal must reach the caller as an error beginning with the status.
        h->reply(422, R"({"message":"The workflow state does not exist."})");
        QVERIFY(run(h->service->create(draftFor(TicketSystem::shortcut))).error.startsWith(QStringLiteral("HTTP 422")));
        // After the refusal the next create fetches the workflows again, so two replies are
        // queued: the new list and the story.
        h->reply(200, R"([{"id":1,"default_state_id":500009}])");
        h->reply(201, R"({"id":6})");
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::shortcut))).value, (TicketResult{QStringLiteral("#6"), QString()}));
        QCOMPARE(h->sent.last().target, QByteArray("/api/v3/stories"));
        QCOMPARE(jsonObject(h->sent.last().body)[QStringLiteral("workflow_state_id")].toInteger(), 500009);
        // Checks that the request just before the story was the fresh workflow lookup, not a reuse
        // of the old state.
        QCOMPARE(h->sent[h->sent.size() - 2].target, QByteArray("/api/v3/workflows"));
    }

    void nonObjectReplyIsUnexpected()
    {
        // Credentials are stored again on every pass; replies are consumed strictly in order
        // across all trackers.
        for (TicketSystem system : keychainTrackers()) {
            storeCredentials(system);
            scriptShortcutWorkflows(system, true); // looked up once: the service keeps it
            // A JSON array instead of an object yields the generic error; a body that does not
            // parse yields a message beginning with the parse failure prefix.
            h->reply(200, R"(["created"])");
            QCOMPARE(run(h->service->create(draftFor(system, QStringLiteral("p")))).error, QStringLiteral("Unexpected response"));
            h->reply(200, "not json");
            QVERIFY(run(h->service->create(draftFor(system, QStringLiteral("p")))).error.startsWith(
                QStringLiteral("The response is not valid JSON: ")));
        }
    }

    void mondayErrors()
    {
        storeCredentials(TicketSystem::monday);
        // The errors array wins even when data holds a created item, and the first error's message
        // is returned.
        h->reply(200, R"({"errors":[{"message":"Board not found"}],"data":{"create_item":{"id":"1"}}})");
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::monday, QStringLiteral("b")))).error, QStringLiteral("Board not found"));
        // An error without a message falls back to a fixed text.
        h->reply(200, R"({"errors":[{"locations":[]}]})");
        QCOMPARE(run(h->service->create(draftFor(TicketSystem::monday, QStringLiteral("b")))).error, QStringLiteral("monday error"));
    }

    void notionParagraphIsOptionalAndCut()
    {
        storeCredentials(TicketSystem::notion);
        TicketDraft draft = draftFor(TicketSystem::notion, QStringLiteral("db"));
        // With an empty description the page gets no children block at all.
        draft.description.clear();
        h->reply(200, "{}");
        QVERIFY(run(h->service->create(draft)).value);
        QVERIFY(!jsonObject(h->sent.last().body).contains(QStringLiteral("children")));

        // 2,500 characters, each an emoji of two code units: the cut counts characters.
        draft.description.clear();
        // 2,500 emoji are 5,000 UTF-16 code units; the expected text is the first 3,800 units,
        // 1,900 whole emoji, so no surrogate pair is split.
        for (int i = 0; i < 2500; ++i)
            draft.description += QStringLiteral("\U0001F600");
        // A 3,000 character title is sent whole, as the comparison below requires.
        draft.title = QString(3000, QLatin1Char('t'));
        h->reply(200, "{}");
        QVERIFY(run(h->service->create(draft)).value);
        const QJsonObject page = jsonObject(h->sent.last().body);
        const QString sentText = page[QStringLiteral("children")][0][QStringLiteral("paragraph")][QStringLiteral("rich_text")][0]
                                     [QStringLiteral("text")][QStringLiteral("content")].toString();
        QCOMPARE(sentText, draft.description.left(3800));
        QCOMPARE(page[QStringLiteral("properties")][QStringLiteral("Name")][QStringLiteral("title")][0][QStringLiteral("text")]
                     [QStringLiteral("content")].toString(),
                 draft.title);
    }
};

QTEST_MAIN(TestKeychainTrackers)
#include "tst_keychain_trackers.moc"
