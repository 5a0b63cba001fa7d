/*
 * Drives the home window model, the support sheet and the tray-menu helpers against one
 * environment rebuilt before every test function. That environment holds a fresh defaults file in
 * a temporary directory, an in-memory keychain, a config and a tour controller over those
 * defaults, and a fake URL opener and clipboard. The model tests build a model and hand it the
 * environment through setApp. They then act through the model and check its own properties and the
 * shared objects behind it, such as the defaults, the config's dirty state or the opener's
 * recorded URLs. The menu test is data-driven: menu_data gives one row per phase, and menu checks
 * each status helper against that row.
 */
#include "AppConfig.h"
#include "FakeDesktop.h"
#include "HomeWindowModel.h"
#include "Icons.h"
#include "MemoryKeychain.h"
#include "MenuStatus.h"
#include "SupportSheetModel.h"
#include "UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The home window's section, guard and flags; the sidebar's rows and rail; the support
// sheet's mail link and copy; the tray menu's lines and button.
class ShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void sidebarRowsAndRail();
    void leavingSettingsWithUnsavedEditsAsks();
    void leavingSettingsWithoutEditsGoesStraight();
    void tourStartGoesHomeWithoutAsking();
    void onboardingOpensUntilFinished();
    void supportSheet();
    void menu_data();
    void menu();
    void detectedLine();

private:
    // The directory lives as long as the test object, so the defaults file inside it outlives each
    // test function unless init removes it.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
    MemoryKeychain keychain;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<TourController> tour;
    FakeUrlOpener opener;
    FakeClipboard clipboard;
    std::unique_ptr<AppEnvironment> app;
};

void ShellTest::init()
{
    // Deleting the file first stops a setting from one test function, such as the rail or
    // hasOnboarded, from showing up in the next.
    QFile::remove(dir.filePath(QStringLiteral("defaults.json")));
    defaults = UserDefaults::openFile(dir.filePath(QStringLiteral("defaults.json")));
    // The config is rebuilt over the fresh defaults, so edits and the dirty flag from an earlier
    // test start out cleared.
    config = std::make_unique<AppConfig>(*defaults, keychain, dir.path());
    tour = std::make_unique<TourController>(*defaults);
    // The opener is a member reused across test functions, so its recorded URLs are cleared by
    // hand; the clipboard is not reset, and only supportSheet reads it.
    opener.opened.clear();
    AppEnvironment::Objects objects;
    objects.config = config.get();
    objects.tour = tour.get();
    objects.defaults = defaults.get();
    objects.urlOpener = &opener;
    objects.clipboard = &clipboard;
    // The environment is built last because it takes the addresses of the objects just replaced
    // above.
    app = std::make_unique<AppEnvironment>(objects);
}

void ShellTest::sidebarRowsAndRail()
{
    HomeWindowModel shell;
    shell.setApp(app.get());
    const QVariantList rows = shell.sections();
    // Home carries tourStep -1, while the other two rows carry the tour step that points at them.
    QCOMPARE(rows.size(), 3);
    QStringList labels, symbols;
    QList<int> anchors;
    for (const QVariant &row : rows) {
        labels << row.toMap().value(QStringLiteral("label")).toString();
        symbols << row.toMap().value(QStringLiteral("symbol")).toString();
        anchors << row.toMap().value(QStringLiteral("tourStep")).toInt();
    }
    QCOMPARE(labels, QStringList({"Home", "Meetings", "Settings"}));
    QCOMPARE(anchors, QList<int>({-1, TourStep::Meetings, TourStep::Settings}));
    // Every row symbol and the collapse symbol must map to a code point that tests true, so a
    // misspelled symbol name fails here with its name printed.
    for (const QString &symbol : symbols + QStringList{shell.collapseSymbol()})
        QVERIFY2(Icons::codePoint(symbol), qPrintable(symbol));
    QCOMPARE(rows.at(1).toMap().value(QStringLiteral("help")).toString(),
             QStringLiteral("Browse, tag, re-summarize, and export your saved meetings."));
    QCOMPARE(shell.sidebarWidth(), 220);
    QCOMPARE(shell.collapseHelp(), QStringLiteral("Collapse sidebar to icons"));

    QSignalSpy railChanges(&shell, &HomeWindowModel::railChanged);
    QSignalSpy rowChanges(&shell, &HomeWindowModel::appChanged);
    // Turning the rail on narrows the sidebar from 220 to 68 and swaps the chevron and help texts,
    // while the row list keeps its identity.
    shell.setRail(true);
    QCOMPARE(railChanges.size(), 1);
    QCOMPARE(rowChanges.size(), 0); // the rows stay; a new list would rebuild them mid-animation
    QCOMPARE(shell.sidebarWidth(), 68);
    QCOMPARE(shell.collapseSymbol(), QStringLiteral("chevron.right"));
    QCOMPARE(shell.collapseHelp(), QStringLiteral("Expand sidebar"));
    QCOMPARE(shell.sections().at(1).toMap().value(QStringLiteral("railHelp")).toString(), QStringLiteral("Meetings"));

    // The rail survives a restart: a new window reads it back.
    HomeWindowModel next;
    // The second window shares shell's environment, so its reading rail() as true shows the choice
    // is kept outside the window model itself.
    next.setApp(app.get());
    QVERIFY(next.rail());
}

void ShellTest::leavingSettingsWithUnsavedEditsAsks()
{
    HomeWindowModel shell;
    shell.setApp(app.get());
    // Visiting Settings writes didExplore to the defaults; the next test shows that Home does not.
    shell.navigate(HomeWindowModel::Settings);
    QVERIFY(defaults->value(QStringLiteral("didExplore")).toBool());
    config->beginEditing();
    config->setJiraDomain(QStringLiteral("edited.example"));
    QVERIFY(config->isDirty());

    shell.navigate(HomeWindowModel::Settings); // Settings again never asks
    QVERIFY(!shell.pendingLeave().isValid());
    // With a dirty config, leaving Settings parks the target in pendingLeave and keeps Settings
    // selected until keepEditing, discardAndLeave or saveAndLeave settles it.
    shell.navigate(HomeWindowModel::Meetings);
    QCOMPARE(shell.selection(), HomeWindowModel::Settings);
    QCOMPARE(shell.pendingLeave().toInt(), int(HomeWindowModel::Meetings));
    shell.keepEditing();
    QCOMPARE(shell.selection(), HomeWindowModel::Settings);
    QVERIFY(!shell.pendingLeave().isValid());
    QCOMPARE(config->jiraDomain(), QStringLiteral("edited.example"));

    shell.navigate(HomeWindowModel::Meetings);
    // Discarding reverts the domain to the empty value a fresh config starts with and then moves
    // to Meetings.
    shell.discardAndLeave();
    QCOMPARE(shell.selection(), HomeWindowModel::Meetings);
    QCOMPARE(config->jiraDomain(), QString());
    QVERIFY(!shell.pendingLeave().isValid());

    shell.navigate(HomeWindowModel::Settings);
    config->beginEditing();
    config->setJiraDomain(QStringLiteral("kept.example"));
    shell.navigate(HomeWindowModel::Home);
    // Saving keeps the edited domain, clears the dirty flag and then moves to Home.
    shell.saveAndLeave();
    QCOMPARE(shell.selection(), HomeWindowModel::Home);
    QCOMPARE(config->jiraDomain(), QStringLiteral("kept.example"));
    QVERIFY(!config->isDirty());
}

void ShellTest::leavingSettingsWithoutEditsGoesStraight()
{
    HomeWindowModel shell;
    shell.setApp(app.get());
    shell.navigate(HomeWindowModel::Home);
    QVERIFY(!defaults->contains(QStringLiteral("didExplore"))); // Home is not exploring
    shell.navigate(HomeWindowModel::Settings);
    // beginEditing without any change leaves the config clean, so the move to Meetings needs no
    // prompt.
    config->beginEditing();
    shell.navigate(HomeWindowModel::Meetings);
    QCOMPARE(shell.selection(), HomeWindowModel::Meetings);
}

void ShellTest::tourStartGoesHomeWithoutAsking()
{
    HomeWindowModel shell;
    shell.setApp(app.get());
    shell.navigate(HomeWindowModel::Settings);
    config->beginEditing();
    config->setJiraEmail(QStringLiteral("a@b.c"));
    // Starting the tour forces Home even over dirty Settings edits, and it leaves no prompt
    // pending.
    tour->start();
    QCOMPARE(shell.selection(), HomeWindowModel::Home);
    QVERIFY(!shell.pendingLeave().isValid());
}

void ShellTest::onboardingOpensUntilFinished()
{
    HomeWindowModel shell;
    shell.setApp(app.get());
    shell.navigate(HomeWindowModel::Meetings);
    // With no hasOnboarded flag in the fresh defaults, appearing shows the onboarding card.
    shell.appeared();
    QVERIFY(shell.showOnboarding());
    shell.finishOnboarding(false); // "No, thanks": section and tour unchanged
    QVERIFY(!shell.showOnboarding());
    QCOMPARE(shell.selection(), HomeWindowModel::Meetings);
    QCOMPARE(tour->stage(), TourController::Inactive);

    // This window reads the hasOnboarded flag that finishOnboarding(false) stored through the
    // shared defaults, so the card stays hidden.
    HomeWindowModel again; // the next launch
    again.setApp(app.get());
    again.appeared();
    QVERIFY(!again.showOnboarding());

    // Clearing the flag lets the same model show the card again on its next appeared call.
    defaults->setValue(QStringLiteral("hasOnboarded"), false);
    again.navigate(HomeWindowModel::Meetings);
    again.appeared();
    again.finishOnboarding(true); // "Yes, show me": Home with the tour on its first step
    QCOMPARE(again.selection(), HomeWindowModel::Home);
    QCOMPARE(tour->stage(), TourController::Touring);
    QCOMPARE(tour->current(), TourStep::Record);
}

void ShellTest::supportSheet()
{
    SupportSheetModel sheet;
    sheet.setApp(app.get());
    // FullyEncoded shows the space in the subject as %20.
    QCOMPARE(sheet.mailUrl().toString(QUrl::FullyEncoded),
             QStringLiteral("mailto:support@quorvella.app?subject=Quorvella%20feedback"));
    sheet.openMail();
    QCOMPARE(opener.opened, QList<QUrl>({sheet.mailUrl()}));
    QSignalSpy copiedChanges(&sheet, &SupportSheetModel::copiedChanged);
    // Copying twice emits copiedChanged once, because copied is already true by the second call.
    sheet.copyAddress();
    sheet.copyAddress();
    QCOMPARE(clipboard.text(), QStringLiteral("support@quorvella.app"));
    QVERIFY(sheet.copied());
    QCOMPARE(copiedChanges.size(), 1);
}

void ShellTest::menu_data()
{
    using MenuStatus::Phase;
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("symbol");
    const QString start = QStringLiteral("Start recording");
    // Auto mode changes the status line only when idle or ready; a manual ready phase reads
    // "Idle".
    QTest::newRow("idle, auto") << Phase::Idle << true << "Watching for meetings" << start << true << "waveform.circle";
    QTest::newRow("ready, manual") << Phase::Ready << false << "Idle" << start << true << "waveform.circle";
    QTest::newRow("ready, auto") << Phase::Ready << true << "Watching for meetings" << start << true << "waveform.circle";
    QTest::newRow("recording") << Phase::Recording << true << "● Recording the meeting" << "Stop & transcribe" << true
                               << "record.circle.fill";
    // Transcribing is the only phase whose record button is disabled.
    QTest::newRow("transcribing") << Phase::Transcribing << false << "Transcribing locally…" << start << false
                                  << "waveform.circle";
    // Only the Working phase shows the status text passed in, here "Extracting tasks…".
    QTest::newRow("working shows the status text") << Phase::Working << true << "Extracting tasks…" << start << true
                                                   << "waveform.circle";
}

void ShellTest::menu()
{
    QFETCH(MenuStatus::Phase, phase);
    QFETCH(bool, autoMode);
    // QTEST compares the value with the named column of the current data row.
    QTEST(MenuStatus::statusLine(phase, QStringLiteral("Extracting tasks…"), autoMode), "status");
    QTEST(MenuStatus::recordButtonTitle(phase), "button");
    QTEST(MenuStatus::recordButtonEnabled(phase), "enabled");
    QTEST(MenuStatus::symbol(phase), "symbol");
    QVERIFY(Icons::codePoint(MenuStatus::symbol(phase)));
}

void ShellTest::detectedLine()
{
    QCOMPARE(MenuStatus::detectedLine(QStringLiteral("Zoom"), QStringLiteral("Standup")),
             QStringLiteral("Detected: Zoom · Standup"));
    QCOMPARE(MenuStatus::detectedLine(QStringLiteral("Zoom"), QString()), QStringLiteral("Detected: Zoom"));
    // An empty first argument yields an empty line even when a title is given.
    QCOMPARE(MenuStatus::detectedLine(QString(), QStringLiteral("Standup")), QString());
}

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
