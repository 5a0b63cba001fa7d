#!/usr/bin/env python3
"""The co_await check finds the forms GCC 12 miscompiles, passes the named ones, and finds
none in the tree.

  tst_co_await_operands.py SOURCE_DIR
"""

import contextlib
import io
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import co_await_operands  # noqa: E402

REFUSED = [
    # The line that corrupted the heap when a project was chosen on Home.
    """assignees = co_await m_ticketClient->listAssignees(
            *m_system, m_projectId.isEmpty() ? std::nullopt : std::optional(m_projectId));""",
    "co_await f(cond ? a : b);",
    "const QString s = co_await f(QString(x));",
    'reply = co_await request(url, "POST", headers, jsonBody(body));',
    "co_await post(path, QJsonObject());",
    "co_await request(address(host, path), method, Headers(), body);",
    "co_await QDBusConnection::sessionBus().asyncCall(call, timeout);",
    "co_await m_summarizer->local().prepare();",
    "co_await f(QList<int>{1, 2});",
    "co_await QCoro::sleepFor(delay * 2);",
    "body.insert(QStringLiteral(\"state\"), co_await std::move(lookup));",
    "const int n = ready ? 0 : co_await std::move(counting);",
    # A conditional that a brace or a parenthesis of the same statement stands between.
    "const int v = (c ? a : b) + Opt{x}.size() + co_await std::move(t);",
    "const int v = Opt{c ? a : b}.value() + co_await std::move(t);",
    "const int v = co_await std::move(t) + [&] { return 1; }() + (c ? 1 : 2);",
    # A default argument is built by the caller, inside the co_await.
    "QCoro::Task<> fetch(QString path, Options options = Options());\nco_await fetch(path);",
    "QCoro::Task<QList<Option>> load(QString id, std::optional<QString> project = std::nullopt);\n"
    "const auto list = co_await m_client->load(id);",
    "QFuture<bool> store(QString value, QString account = QStringLiteral(\"tok\"));\nco_await store(value);",
]

ACCEPTED = [
    "co_await std::move(listing);",
    "const QList<Option> list = co_await std::move(listing);",
    "co_await reply.get();",
    "co_await m_services.recorder.start(m_includeMic);",
    "co_await createTicket(task, target->first, target->second);",
    "co_await qCoro(this, &Gate::opened);",
    "co_await QCoro::sleepFor(interval);",
    "if (!co_await coro.start())",
    "if (co_await std::move(downloading) == DownloadOutcome::cancelled)",
    "co_return co_await jiraAssignees(std::move(projectId));",
    "answer = (co_await std::move(answering)).trimmed();",
    "co_await pause(250);",
    '// co_await f(cond ? a : b) in a comment\nco_await ready;',
    'log("co_await f(QString(x)) in a text?"); co_await ready;',
    'const char *raw = R"(co_await g(a ? b : c))"; co_await ready;',
    "if (ok) { go(a ? b : c); } co_await ready;",
    "if (co_await std::move(done)) { x = a ? b : c; }",
    "QCoro::Task<> fetch(QString path, Options options = Options());\nco_await fetch(path, options);",
    "QCoro::Task<> pause(int ms = 250, bool quiet = false);\nco_await pause();",
    # Another function of the name, which takes as many arguments without a default.
    "QCoro::Task<T> transcribe(R r, M m, L l, F f, std::stop_token stop = {});\n"
    "QCoro::Task<T> transcribe(const R &r, std::stop_token cancel);\nco_await transcribe(recording, cancel);",
    "std::vector<Result> decode(Samples s, std::stop_token stop = {});\nco_await decode(samples);",
]

# Every C++ file is read, whatever its suffix; a function may be declared in another file.
FILES = {
    "src/a/Client.hpp": "QCoro::Task<> fetch(QString path, Options options = Options());\n",
    "src/a/Client.cc": "QCoro::Task<> f() {\n    co_await fetch(path);\n}\n",
    "tools/b/main.cxx": "QCoro::Task<> g() {\n    co_await f(QString());\n}\n",
}


def main():
    failures = []
    for code in REFUSED:
        if not co_await_operands.problems("void f() {\n" + code + "\n}"):
            failures.append("not refused: " + code)
    for code in ACCEPTED:
        found = co_await_operands.problems("void f() {\n" + code + "\n}")
        if found:
            failures.append(f"refused ({found[0][1]}): {code}")
    with tempfile.TemporaryDirectory() as folder:
        for name, text in FILES.items():
            path = pathlib.Path(folder, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        with contextlib.redirect_stdout(io.StringIO()) as printed:
            found = co_await_operands.main_for(pathlib.Path(folder))
        if found != 2:
            failures.append(f"{found} findings in .hpp, .cc and .cxx files, not 2:\n{printed.getvalue()}")
    for failure in failures:
        print("FAIL:", failure)
    tree = co_await_operands.main_for(pathlib.Path(sys.argv[1]))
    return 1 if failures or tree else 0


if __name__ == "__main__":
    sys.exit(main())
