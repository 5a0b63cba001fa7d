/*
 * Defines the meetings library and chat pictures. withMeetings builds a fresh CoordinatorFixture
 * in a file-level pointer and stores three meetings with different tags, platforms, summary,
 * transcript and tasks. It then provides an AppEnvironment whose view model is the fixture's and
 * whose other objects are the scene's. The other setup functions start from withMeetings and
 * change the store. After loading, steps find controls by object name, under the view or under the
 * window's content item, and invoke their clicked signal.
 */
#include "ChatBackend.h"
#include "CoordinatorFakes.h"
#include "MeetingsBackend.h"
#include "Scene.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

namespace {

// The coordinator of the current picture, over fakes, with three saved meetings.
std::unique_ptr<CoordinatorFixture> fixture;

void withMeetings(Scene &scene)
{
    // A fixed process-wide locale keeps the displayed dates the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Replacing the pointer destroys the previous picture's fixture.
    fixture = std::make_unique<CoordinatorFixture>();
    fixture->vm.configure(fixture->config);
    fixture->vm.setTicketSystem(TicketSystem::linear);

    Meeting retro;
    retro.title = QStringLiteral("Sprint retro");
    retro.date = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(16, 0), Qt::UTC));
    retro.tags = {QStringLiteral("Retro"), QStringLiteral("Engineering")};
    fixture->store.add(retro);
    Meeting client;
    client.title = QStringLiteral("Acme onboarding call");
    client.date = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 3), QTime(11, 30), Qt::UTC));
    client.platform = QStringLiteral("Google Meet");
    // Six tags on one meeting give a row with more tags than the others.
    client.tags = {QStringLiteral("Client"), QStringLiteral("Sales"), QStringLiteral("Kickoff"),
                   QStringLiteral("Demo"), QStringLiteral("Review"), QStringLiteral("Marketing")};
    fixture->store.add(client);
    Meeting weekly;
    weekly.title = QStringLiteral("Weekly product sync");
    weekly.date = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC));
    weekly.platform = QStringLiteral("Zoom");
    weekly.tags = {QStringLiteral("Sync")};
    weekly.attendees = {QStringLiteral("Priya")};
    weekly.summary = QStringLiteral("**Release** moves to Friday. The `export` fix ships first.");
    weekly.transcript = QStringLiteral("[00:01] You: Let's plan the release for Friday.\n"
                                       "[00:07] Call: Agreed, once the export fix is in.\n"
                                       "[00:15] You: I'll write the release notes.");
    // Two tasks: a bug with timecode and speaker, and a pushed task with only a timecode.
    ExtractedTask fix;
    fix.title = QStringLiteral("Ship the export fix");
    fix.description = QStringLiteral("Merge and release before Friday.");
    fix.type = TaskType::bug;
    fix.sourceTimecode = QStringLiteral("00:07");
    fix.sourceSpeaker = QStringLiteral("Call");
    ExtractedTask notes;
    notes.title = QStringLiteral("Write the release notes");
    notes.sourceTimecode = QStringLiteral("00:15");
    notes.pushed = true;
    weekly.tasks = QList<ExtractedTask>{fix, notes};
    fixture->store.add(weekly);

    // The environment takes config, tour, account, defaults, URL opener and clipboard from the
    // scene, and only the view model from the fixture.
    AppEnvironment::Objects objects;
    objects.config = scene.config.get();
    objects.vm = &fixture->vm;
    objects.tour = scene.tour.get();
    objects.account = &scene.account;
    objects.defaults = scene.defaults.get();
    objects.urlOpener = &scene.urlOpener;
    objects.clipboard = &scene.clipboard;
    scene.environment = std::make_unique<AppEnvironment>(objects);
    AppEnvironment::provide(scene.environment.get());
}

// A library with 300 distinct tags, as one kept for years may have.
void manyTags(Scene &scene)
{
    withMeetings(scene);
    QStringList tags;
    for (int i = 1; i <= 300; ++i)
        tags.append(QStringLiteral("topic %1").arg(i));
    // The last meeting in the store's list gets the 300 tags, written through mutate by its id.
    const QUuid retro = fixture->store.meetings().last().id;
    fixture->store.mutate(retro, [&](Meeting &meeting) { meeting.tags = tags; });
}

void emptyLibrary(Scene &scene)
{
    withMeetings(scene);
    // Iterates a copy, since remove changes the store's list while the loop runs.
    for (const Meeting &meeting : QList<Meeting>(fixture->store.meetings()))
        fixture->store.remove(meeting);
}

// Delegates are child items, not child objects: the search goes down the item tree.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    // Depth-first, returning the first item in tree order whose objectName matches.
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// The editor is made a few frames after the rows: a button in it is waited for.
void click(QQuickItem &view, const char *name)
{
    QQuickItem *item = nullptr;
    // qWaitFor polls until the item appears or its timeout passes; if it never appears, nothing is
    // clicked.
    if (QTest::qWaitFor([&] { return (item = findItem(&view, QString::fromLatin1(name))) != nullptr; }))
        QMetaObject::invokeMethod(item, "clicked");
}

// Controls inside the sheets and panels, which the window's overlay holds, not the view.
void press(QQuickItem &view, const char *name)
{
    // Looks once, without waiting, and does nothing if the item is absent.
    if (QQuickItem *item = findItem(view.window()->contentItem(), QString::fromLatin1(name)))
        QMetaObject::invokeMethod(item, "clicked");
}

// The export sheet's save panel, on the documents folder where a file of the meeting's name
// is already (the question before replacing it), or not.
void openSavePanel(QQuickItem &view, bool fileExists)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may not exist in a fresh test environment; mkpath makes it.
    QDir().mkpath(documents);
    // The name is the weekly meeting's title plus ".md", the file the export would save.
    QFile existing(QDir(documents).filePath(QStringLiteral("Weekly product sync.md")));
    if (fileExists && existing.open(QIODevice::WriteOnly))
        existing.write("# Weekly product sync\n");
    // An Exports subfolder gives the panel a folder to list.
    QDir(documents).mkdir(QStringLiteral("Exports"));
    click(view, "shareButton");
    press(view, "saveRow");
    QTest::qWait(300); // the folder list is read on a thread of its own
    if (fileExists)
        press(view, "acceptPanel");
}

const QString library = QStringLiteral("import Quorvella.Views\nMeetingsView {}\n");
// ChatView is centred on a grey rectangle rather than filling the window.
const QString chat = QStringLiteral("import QtQuick\nimport Quorvella.Views\n"
                                    "Rectangle { color: \"#888\"; ChatView { anchors.centerIn: parent } }\n");

} // namespace

QList<Shot> libraryShots()
{
    // Entries without a size use Shot's default 1100×720; the many-tags picture uses 920×640.
    return {
        {QStringLiteral("library-empty"), library, emptyLibrary},
        {QStringLiteral("library-editor"), library, withMeetings},
        {QStringLiteral("library-many-tags"), library, manyTags, {}, QSize(920, 640)},
        {QStringLiteral("library-filtered"), library, withMeetings,
         [](Scene &, QQuickItem &view) { view.findChild<MeetingsBackend *>()->toggleTag(QStringLiteral("Client")); }},
        {QStringLiteral("library-export-sheet"), library, withMeetings,
         [](Scene &, QQuickItem &view) { click(view, "shareButton"); }},
        {QStringLiteral("library-save-panel"), library, withMeetings,
         [](Scene &, QQuickItem &view) { openSavePanel(view, false); }},
        {QStringLiteral("library-save-replace"), library, withMeetings,
         [](Scene &, QQuickItem &view) { openSavePanel(view, true); }},
        {QStringLiteral("library-empty-transcript"), library, withMeetings,
         [](Scene &, QQuickItem &view) {
             // select takes the meeting's id as a string without braces.
             for (const Meeting &meeting : fixture->store.meetings())
                 if (meeting.title == QLatin1String("Sprint retro"))
                     view.findChild<MeetingsBackend *>()->select(meeting.id.toString(QUuid::WithoutBraces));
         }},
        {QStringLiteral("library-delete-confirm"), library, withMeetings,
         [](Scene &, QQuickItem &view) { click(view, "deleteButton"); }},
        {QStringLiteral("chat-empty"), chat, withMeetings},
        {QStringLiteral("chat-conversation"), chat, withMeetings,
         [](Scene &, QQuickItem &view) {
             // The first question goes through the chat backend. After 100 ms the fake model's
             // reply is set, and the second question goes to the view model directly.
             view.findChild<ChatBackend *>()->ask(QStringLiteral("What were the key decisions?"));
             QTest::qWait(100);
             fixture->model->chatReply = QStringLiteral("The **release** moves to *Friday*.");
             fixture->vm.beginSendChat(QStringLiteral("Who writes the notes?"));
         }},
    };
}
