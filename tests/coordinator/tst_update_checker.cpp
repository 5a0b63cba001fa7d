#include "FakeHttpServer.h"
#include "UpdateChecker.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QtTest>

using Kind = UpdateCheckOutcome::Kind;

namespace {

QStringList logLines;

// JSON written with single quotes, which moc reads more easily than raw strings.
QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logLines.append(message);
}

} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("1.9")); }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("numbers, not characters") << "1.10" << "1.9" << 1;
        QTest::newRow("longer after its prefix") << "1.2.0" << "1.2" << 1;
        QTest::newRow("equal") << "1.2" << "1.2" << 0;
        QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
        QTest::newRow("against no version") << "0.1" << "0" << 1;
        QTest::newRow("older") << "2" << "10" << -1;
        QTest::newRow("letters one by one") << "1.2b" << "1.2a" << 1;
        QTest::newRow("long numbers") << "1.123456789012345678901" << "1.123456789012345678900" << 1;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(UpdateChecker::compareVersions(a, b), order);
        QCOMPARE(UpdateChecker::compareVersions(b, a), -order);
    }

    void appcastBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("url"); // "fallback" for the product site's download
        QTest::addColumn<QString>("notes");
        const QString standard = QStringLiteral("A new version of Quorvella is available.");
        QTest::newRow("newer") << 200 << json("{'version':'1.10','url':'https://cdn.test/q.deb','notes':'Faster.'}")
                               << Kind::Newer << "https://cdn.test/q.deb" << "Faster.";
        QTest::newRow("same version") << 200 << json("{'version':'1.9'}") << Kind::UpToDate << "" << "";
        QTest::newRow("older") << 200 << json("{'version':'1.8.9'}") << Kind::UpToDate << "" << "";
        QTest::newRow("array") << 200 << json("[{'version':'2'}]") << Kind::Failed << "" << "";
        QTest::newRow("no version") << 200 << json("{'url':'https://cdn.test'}") << Kind::Failed << "" << "";
        QTest::newRow("number version") << 200 << json("{'version':2}") << Kind::Failed << "" << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << Kind::Failed << "" << "";
        QTest::newRow("no url, notes of another type") << 200 << json("{'version':'2','notes':5}") << Kind::Newer
                                                       << "fallback" << standard;
        QTest::newRow("empty url") << 200 << json("{'version':'2','url':''}") << Kind::Newer << "fallback" << standard;
        QTest::newRow("plain http url") << 200 << json("{'version':'2','url':'http://cdn.test/q.deb'}")
                                        << Kind::Newer << "fallback" << standard;
        QTest::newRow("other scheme") << 200 << json("{'version':'2','url':'file:///tmp/q.deb'}") << Kind::Newer
                                      << "fallback" << standard;
        QTest::newRow("error page with a newer version") << 500 << json("{'version':'3'}") << Kind::Newer
                                                         << "fallback" << standard;
    }
    void appcastBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(QString, url);
        QFETCH(QString, notes);
        FakeHttpServer site([&](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(status, body); });
        QNetworkAccessManager network;
        UpdateChecker checker(network, site.baseUrl());
        const UpdateCheckOutcome outcome = QCoro::waitFor(checker.checkNow());
        QCOMPARE(site.requests.size(), 1);
        QCOMPARE(site.requests[0].method, "GET");
        QCOMPARE(site.requests[0].path, "/appcast.json");
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.update.has_value(), kind == Kind::Newer);
        if (outcome.update) {
            const QUrl expected = url == "fallback" ? QUrl(site.baseUrl().toString() + "/downloads/Quorvella.deb") : QUrl(url);
            QCOMPARE(outcome.update->url, expected);
            QCOMPARE(outcome.update->notes, notes);
        }
        QCOMPARE(QCoro::waitFor(checker.check()), outcome.update); // the loop's form gives the same
    }

    void unreachableSiteFails()
    {
        FakeHttpServer site([](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(200, "{}"); });
        const QUrl address = site.baseUrl();
        site.stop();
        QNetworkAccessManager network;
        UpdateChecker checker(network, address);
        const UpdateCheckOutcome outcome = QCoro::waitFor(checker.checkNow());
        QCOMPARE(outcome.kind, Kind::Failed);
        QVERIFY(!outcome.error.isEmpty());
    }

    // A feed that never answers: the check gives up at its time-out and says the site did not
    // answer (Qt itself calls it "Operation canceled").
    void silentSiteFails()
    {
        FakeHttpServer site([](const FakeHttpServer::Request &) { return FakeHttpServer::Response::none(); });
        QNetworkAccessManager network;
        UpdateChecker checker(network, site.baseUrl(), std::chrono::milliseconds(200));
        const UpdateCheckOutcome outcome = QCoro::waitFor(checker.checkNow());
        QCOMPARE(outcome.kind, Kind::Failed);
        QCOMPARE(outcome.error, QStringLiteral("The update site did not answer."));
    }

    void oversizedFeedIsRefused()
    {
        // A valid appcast padded past 1 MB: refused whole, with a reason the settings form shows.
        const QByteArray body = json("{'version':'2.0'") + QByteArray(1024 * 1024, ' ') + '}';
        FakeHttpServer site([&body](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(200, body); });
        QNetworkAccessManager network;
        UpdateChecker checker(network, site.baseUrl());
        const UpdateCheckOutcome outcome = QCoro::waitFor(checker.checkNow());
        QCOMPARE(outcome.kind, Kind::Failed);
        QCOMPARE(outcome.error, QStringLiteral("The update information is larger than 1 MB."));
    }

    void unconfiguredSiteLogsOnce()
    {
        QNetworkAccessManager network;
        UpdateChecker checker(network, QUrl());
        logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        const UpdateCheckOutcome first = QCoro::waitFor(checker.checkNow());
        const std::optional<AppUpdate> second = QCoro::waitFor(checker.check());
        qInstallMessageHandler(previous);
        QCOMPARE(first.kind, Kind::Failed);
        QVERIFY(!second);
        QCOMPARE(logLines, QStringList{"update check off: the build names no product site"});
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_update_checker.moc"
