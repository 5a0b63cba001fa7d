// The application end to end: the same composition main() makes, offscreen, over the test
// session's sound server, the development account service, tiny generated models and a fake
// tracker, driven through the window's own controls from sign-in to a pushed ticket.

#include "OffscreenScreen.h"
#include "Application.h"
#include "BrandFont.h"
#include "FakeAccountService.h"
#include "FakeHttpServer.h"
#include "FakeModelHub.h"
#include "FindItem.h"
#include "MLXTaskExtractor.h"
#include "PulseTestSession.h"
#include "RandomCheckpoint.h"
#include "TinyModel.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Quorvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvella_UIPlugin)

using namespace std::chrono_literals;

namespace {

constexpr auto slow = 60000; // a download, a conversion or a model run on a loaded machine

} // namespace

class TestAppRoad : public QObject {
    Q_OBJECT

    QQuickWindow *m_window = nullptr;

    QQuickItem *item(const QString &name)
    {
        QQuickItem *found = findItem(m_window->contentItem(), name);
        if (!found)
            qWarning("no element %s", qPrintable(name));
        return found;
    }
    bool showing(const QString &name)
    {
        QQuickItem *found = findItem(m_window->contentItem(), name);
        return found && found->isVisible();
    }
    // Scrolls the page the control lies in until the whole control is on screen, as a user would.
    void scrollIntoView(QQuickItem *control)
    {
        for (QQuickItem *page = control->parentItem(); page; page = page->parentItem()) {
            if (!page->inherits("QQuickFlickable"))
                continue;
            const QRectF inPage = control->mapRectToItem(page, control->boundingRect());
            const qreal contentY = page->property("contentY").toReal();
            if (inPage.bottom() > page->height())
                page->setProperty("contentY", contentY + inPage.bottom() - page->height());
            else if (inPage.top() < 0)
                page->setProperty("contentY", contentY + inPage.top());
        }
    }
    // A left click in the middle of a shown, enabled control.
    bool click(const QString &name)
    {
        QQuickItem *control = item(name);
        if (!control || !control->isVisible() || !control->isEnabled())
            return false;
        scrollIntoView(control);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
        return true;
    }
    bool type(const QString &field, const QString &text)
    {
        if (!click(field))
            return false;
        for (const QChar character : text)
            QTest::keyClick(m_window, character.toLatin1());
        return item(field)->property("text").toString() == text;
    }
    QString text(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QUORVELLA_REQUIRE_TEST_PULSE();
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        Brand::registerFonts();
    }

    void recordsTranscribesSummarizesExtractsAndPushes()
    {
        QTemporaryDir documents;
        QTemporaryDir checkpoint;

        // The speech model the hub offers says one line of whatever it hears.
        writeCheckpointSaying(checkpoint.path().toStdString(),
                              {" We", " need", " to", " fix", " the", " login", " page", "."}, 1.0);
        FakeModelHub hub;
        for (const QString &name : QDir(checkpoint.path()).entryList(QDir::Files)) {
            QFile file(checkpoint.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            for (const char *repository : {"openai/whisper-small", "openai/whisper-large-v3-turbo", "openai/whisper-large-v3"})
                hub.addFile(QString::fromLatin1(repository), name, content);
        }
        qputenv("HF_ENDPOINT", hub.endpoint().toString().toUtf8());

        lmtest::TinyModelSpec model;
        model.format = lmtest::WeightFormat::q4;
        model.maxPositions = 4096;
        // Its answers are random text; one that ended at once would be an empty summary.
        model.tieEmbeddings = false;
        model.neverEndText = true;
        lmtest::writeTinyModel(MLXTaskExtractor::modelFolder(documents.path()).toStdString(), model);

        FakeAccountService accounts;
        accounts.accounts.insert(QStringLiteral("dana@example.com"),
                                 {QStringLiteral("user-1"), QStringLiteral("correct horse"), QStringLiteral("Dana"), true});

        FakeHttpServer tracker([](const FakeHttpServer::Request &request) {
            if (request.method == "POST" && request.path == "/api/v1/tasks" &&
                request.header("authorization") == "Bearer todo-token")
                return FakeHttpServer::Response::json(200, "{\"id\":\"42\",\"url\":\"https://todoist.test/task/42\"}");
            return FakeHttpServer::Response::json(401, "{}");
        });
        TrackerEndpoints trackers;
        trackers.todoist = tracker.baseUrl();

        // The product site's feed, here: the update check runs once the home window is configured.
        FakeHttpServer site([](const FakeHttpServer::Request &) { return FakeHttpServer::Response::json(200, "{\"version\":\"0\"}"); });

        // The tracker's token, as the settings form stores it in the desktop's keyring.
        QVERIFY(SecretServiceKeychain().set(QStringLiteral("todo-token"), QStringLiteral("tok_todoist")));

        // Every run is a first run: a run before this one in the same home skipped the
        // first-run setup, and the defaults would keep it hidden.
        UserDefaults::open()->clear();

        Application app({.documentsFolder = documents.path(), .accountBase = accounts.base(), .trackers = trackers,
                         .productSite = site.baseUrl()});
        QVERIFY(app.load());
        m_window = qobject_cast<QQuickWindow *>(app.engine().rootObjects().value(0));
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        // Sign in, then leave the first-run setup for later.
        QTRY_VERIFY(showing("loginView"));
        QVERIFY(type("emailField", "dana@example.com"));
        QVERIFY(type("passwordField", "correct horse"));
        QVERIFY(click("signInButton"));
        QTRY_VERIFY_WITH_TIMEOUT(showing("skipSetupButton"), 10000);
        QVERIFY(click("skipSetupButton"));
        QTRY_VERIFY(!showing("onboardingView"));

        // Record a call once the speech model is downloaded and ready.
        QTRY_VERIFY_WITH_TIMEOUT(item("recordButton") && item("recordButton")->isEnabled(), slow);
        QCOMPARE(text("recordButton"), QStringLiteral("Start recording"));
        QVERIFY(click("recordButton"));
        QTRY_COMPARE(text("recordButton"), QStringLiteral("Stop & transcribe"));
        QVERIFY(playTone(callSink, 2, 2000ms));
        QVERIFY(click("recordButton"));
        QTRY_VERIFY_WITH_TIMEOUT(showing("transcriptLine"), slow);
        QCOMPARE(text("transcriptLine"), QStringLiteral("<span style=\"font-weight:600\">Call</span>&nbsp; We need to fix the login page."));

        // Summarize with the on-device model.
        QCOMPARE(text("summarizeButton"), QStringLiteral("Summarize"));
        QVERIFY(click("summarizeButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text("summarizeButton"), QStringLiteral("Regenerate"), slow);
        QVERIFY(showing("summaryText"));

        // Extract the tasks, choose the tracker and push the first one.
        QVERIFY(click("extractButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text("taskCount"), QStringLiteral("1 task"), slow);
        QTRY_VERIFY(showing("pushButton")); // the list lays a new card out on its next polish
        QVERIFY(!item("pushButton")->isEnabled()); // no tracker chosen yet
        QQuickItem *trackerBox = item("trackerPickerBox");
        QVERIFY(trackerBox);
        trackerBox->forceActiveFocus();
        // Typing a letter moves to the next tracker whose name starts with it.
        for (int step = 0; step < 4 && trackerBox->property("currentText").toString() != "Todoist"; ++step)
            QTest::keyClick(m_window, 't');
        QCOMPARE(trackerBox->property("currentText").toString(), QStringLiteral("Todoist"));
        QTRY_COMPARE(text("pushButton"), QStringLiteral("Push to Todoist"));
        QCOMPARE(app.vm().errorMessage().value_or(QString()), QString());
        QVERIFY(click("pushButton"));
        // A failed push says why at once, in the alert the app shows, rather than after the wait.
        QTRY_VERIFY_WITH_TIMEOUT(showing("ticketLinkButton") || app.vm().errorMessage(), slow);
        QCOMPARE(app.vm().errorMessage().value_or(QString()), QString());
        QVERIFY(showing("ticketLinkButton"));
        QCOMPARE(tracker.requests.size(), 1);
        QVERIFY(tracker.requests.first().body.contains("We need to fix the login page."));
        QTRY_VERIFY(!site.requests.isEmpty());
        QCOMPARE(site.requests.first().path, QStringLiteral("/appcast.json"));
        m_window = nullptr;
    }
};

// The window opens at its full size, as on a desktop's screen, not on the offscreen platform's small one.
int main(int argc, char *argv[])
{
    QTemporaryDir folder;
    useOffscreenScreen(folder.path(), QSize(1920, 1080));
    QApplication app(argc, argv);
    TestAppRoad test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app_road.moc"
