#include "FakeApp.h"
#include "Icons.h"
#include "HomeFixture.h"
#include "SettingsDesktopFakes.h"
#include "QuickTestSetup.h"

#include <QAccessible>
#include <QFont>
#include <QTextDocument>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest>
#include <algorithm>
#include <optional>
#include <utility>

// Counts the views' requests to quit the application.
class QuitCounter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count MEMBER count NOTIFY countChanged)
public:
    int count = 0;
Q_SIGNALS:
    void countChanged();
};

// The user defaults of the fakes, for a test that needs a flag the window reads when it opens.
class TestDefaults : public QObject {
    Q_OBJECT
public:
    QSettings *defaults = nullptr;
    Q_INVOKABLE void set(const QString &key, const QVariant &value) { defaults->setValue(key, value); }
};

// The keyring of the settings, locked or open, and how often it was read.
class TestKeyring : public QObject {
    Q_OBJECT
public:
    MemoryKeychain *keychain = nullptr;
    Q_INVOKABLE void lock(bool locked) { keychain->failing = locked; }
    Q_INVOKABLE int reads() const { return keychain->reads; }
};

// The desktop's reduce-motion setting, for a test that checks what the views do with it.
class TestMotion : public QObject {
    Q_OBJECT
public:
    FakeReduceMotion *setting = nullptr;
    Q_INVOKABLE void reduce(bool on) { setting->set(on); }
};

// What a screen reader is told of an item, as the desktop's accessibility bridge reads it.
class AccessibilityProbe : public QObject {
    Q_OBJECT
public:
    // As when a screen reader starts listening: the controls that exist then give themselves
    // their names, roles and masks. (The offscreen platform has no accessibility bridge, so
    // nothing is listening before.)
    Q_INVOKABLE void startListening() const { QAccessible::setActive(true); }
    // Whether the item is one a user operates (a button, a field, a choice, a list row).
    Q_INVOKABLE bool isControl(QQuickItem *item) const
    {
        static const QList<QAccessible::Role> controls{
            QAccessible::Button,      QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
            QAccessible::EditableText, QAccessible::ListItem, QAccessible::Link,        QAccessible::PageTab};
        QAccessibleInterface *iface = interfaceOf(item);
        return iface && controls.contains(iface->role());
    }
    // The texts shown under `item` that a reader is not given as the user sees them, each as
    // "shown text" → "what a reader gets". A control's own texts are read in its name, and
    // glyphs of the icon font are pictures.
    Q_INVOKABLE QStringList unexposedTexts(QQuickItem *item) const
    {
        QStringList found;
        collectUnexposed(item, found);
        return found;
    }
    // The text an item shows, as plain text.
    Q_INVOKABLE QString shownText(QQuickItem *item) const
    {
        const QString text = item->property("text").toString();
        const int format = item->property("textFormat").toInt(); // PlainText is 0, AutoText 2
        if (format == 0 || (format == 2 && !Qt::mightBeRichText(text)))
            return text;
        QTextDocument document; // as Accessible.stripHtml reads it
        document.setHtml(text);
        return document.toPlainText();
    }
    // The name given to the item, or else the one a control gives itself once a reader listens:
    // a button its title, a picker its shown value. (No reader listens in a test, so the controls
    // never hand over their own.)
    Q_INVOKABLE QString name(QQuickItem *item) const
    {
        QAccessibleInterface *iface = interfaceOf(item);
        const QString given = iface ? iface->text(QAccessible::Name) : QString();
        if (!given.isEmpty())
            return given;
        if (item->inherits("QQuickAbstractButton"))
            return item->property("text").toString();
        if (item->inherits("QQuickComboBox"))
            return item->property("displayText").toString();
        return {};
    }
    Q_INVOKABLE int role(QQuickItem *item) const
    {
        QAccessibleInterface *iface = interfaceOf(item);
        return iface ? int(iface->role()) : -1;
    }
    // The text a reader is given as the item's content (a field's text).
    Q_INVOKABLE QString value(QQuickItem *item) const
    {
        QAccessibleInterface *iface = interfaceOf(item);
        QAccessibleTextInterface *text = iface ? iface->textInterface() : nullptr;
        return text ? text->text(0, text->characterCount()) : QString();
    }
    // A reader's "press" on the item.
    Q_INVOKABLE void press(QQuickItem *item) const
    {
        QAccessibleInterface *iface = interfaceOf(item);
        if (QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr)
            actions->doAction(QAccessibleActionInterface::pressAction());
    }
    Q_INVOKABLE bool isPasswordEdit(QQuickItem *item) const
    {
        QAccessibleInterface *iface = interfaceOf(item);
        return iface && iface->state().passwordEdit;
    }
    // The item that holds the topmost open popup of the window (a sheet, a dialog, a panel, a
    // popover; a tooltip is none), or null. Popups are stacked by their z, then by the order
    // in which they came into the window's overlay.
    Q_INVOKABLE QQuickItem *topmostPopup(QQuickWindow *window) const
    {
        if (!window)
            return nullptr;
        QList<QQuickItem *> open;
        collectOpenPopups(window->contentItem(), open);
        if (open.isEmpty())
            return nullptr;
        const QList<QQuickItem *> order = open.first()->parentItem()->childItems();
        std::stable_sort(open.begin(), open.end(), [&order](QQuickItem *a, QQuickItem *b) {
            return a->z() != b->z() ? a->z() < b->z() : order.indexOf(a) < order.indexOf(b);
        });
        return open.last();
    }

private:
    // Items marked `Accessible.ignored` (decoration) are left out, with what they hold.
    static bool isIgnored(QQuickItem *item)
    {
        for (QObject *child : item->children()) {
            if (child->inherits("QQuickAccessibleAttached"))
                return child->property("ignored").toBool();
        }
        return false;
    }
    // `readAs`: the name of the nearest readable ancestor, which a text inside it may be read in
    // (a chip read as its label).
    void collectUnexposed(QQuickItem *item, QStringList &found, QString readAs = {}) const
    {
        if (!item->isVisible() || qFuzzyIsNull(item->opacity()) || isControl(item) || isIgnored(item))
            return;
        QAccessibleInterface *iface = interfaceOf(item);
        const bool readable = iface && (iface->role() == QAccessible::StaticText || iface->role() == QAccessible::Heading);
        const QString given = readable ? iface->text(QAccessible::Name) : QString();
        const bool isText = item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
        if (isText && item->property("font").value<QFont>().family() != QLatin1String(Icons::family)) {
            const QString shown = shownText(item);
            // A heading drawn in capitals is read in its own case.
            if (!shown.trimmed().isEmpty() && given.compare(shown, Qt::CaseInsensitive) != 0 && readAs != shown)
                found.append(shown + QStringLiteral(" → ") + (iface ? given : QStringLiteral("(not in the tree)")));
        }
        for (QQuickItem *child : item->childItems())
            collectUnexposed(child, found, readable ? given : readAs);
    }
    // A popup belongs to the item it is declared in, and shows its content in the overlay.
    static void collectOpenPopups(QQuickItem *item, QList<QQuickItem *> &open)
    {
        for (QObject *popup : item->findChildren<QObject *>(Qt::FindDirectChildrenOnly)) {
            if (!popup->inherits("QQuickPopup") || popup->inherits("QQuickToolTip") || !popup->property("visible").toBool())
                continue;
            const auto content = popup->property("contentItem").value<QQuickItem *>();
            if (content && content->parentItem() && !open.contains(content->parentItem()))
                open.append(content->parentItem());
        }
        for (QQuickItem *child : item->childItems())
            collectOpenPopups(child, open);
    }
    static QAccessibleInterface *interfaceOf(QQuickItem *item)
    {
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
};

// Adds meetings to the library behind the views.
class TestStore : public QObject {
    Q_OBJECT
public:
    MeetingStore *store = nullptr;
    Q_INVOKABLE void add(const QString &title, const QStringList &tags, const QStringList &attendees,
                         const QString &summary, const QString &transcript, const QString &taskTitle = {})
    {
        Meeting meeting;
        if (!taskTitle.isEmpty()) {
            ExtractedTask task;
            task.title = taskTitle;
            task.description = QStringLiteral("Send the notes to the team.");
            task.sourceTimecode = QStringLiteral("00:01");
            meeting.tasks = QList<ExtractedTask>{task};
        }
        meeting.title = title;
        meeting.tags = tags;
        meeting.attendees = attendees;
        meeting.summary = summary;
        meeting.transcript = transcript;
        store->add(meeting);
    }
    // Takes the meeting away as a reload of the file without it does.
    Q_INVOKABLE void removeTitled(const QString &title)
    {
        for (const Meeting &meeting : store->meetings()) {
            if (meeting.title == title)
                return store->remove(meeting);
        }
    }
    // The stored meetings' titles, newest first.
    Q_INVOKABLE QStringList titles() const
    {
        QStringList titles;
        for (const Meeting &meeting : store->meetings())
            titles.append(meeting.title);
        return titles;
    }
};

// Puts a finished meeting's transcript on Home.
class TestHome : public QObject {
    Q_OBJECT
public:
    HomeFixture *home = nullptr;
    // One line of the user's own per text.
    Q_INVOKABLE void showTranscript(const QStringList &lines)
    {
        Transcript transcript;
        for (const QString &line : lines) {
            TranscriptSegment segment;
            segment.start = 2.0 * transcript.segments.size();
            segment.speaker = Speaker::you;
            segment.text = line;
            transcript.segments.append(segment);
        }
        home->vm.transcriptModel()->setTranscript(transcript);
        home->page.transcript()->refresh();
    }
    // The download of another speech model fails with `reason`; `prepareModel` takes the
    // loaded one again.
    Q_INVOKABLE void failModelSetup(const QString &reason)
    {
        home->loader.failure = reason;
        failureOf(home->transcription.prepare(QStringLiteral("large-v3")));
        home->loader.failure.reset();
        home->base.transcriber.ready = false;
    }
    Q_INVOKABLE void prepareModel()
    {
        home->prepareModel();
        home->base.transcriber.ready = true;
    }
    // The assistant's next replies; while held, it thinks, and a release lets the reply arrive.
    Q_INVOKABLE void setChatReply(const QString &reply) { home->base.model->chatReply = reply; }
    Q_INVOKABLE void holdChatReply() { home->base.model->chatGate.closed = true; }
    Q_INVOKABLE void releaseChatReply() { home->base.model->chatGate.open(); }
    // The projects and people every tracker lists from now on: one of each, named `name`.
    Q_INVOKABLE void offerTrackerLists(const QString &name)
    {
        for (const TicketSystem system : allCases<TicketSystem>()) {
            home->base.tickets->projects[system] = {Option{QStringLiteral("p1"), name}};
            home->base.tickets->assignees[system] = {Option{QStringLiteral("a1"), name}};
        }
    }
    // A press of record from outside the window (the tray), which the model's state does not stop.
    Q_INVOKABLE void toggleRecording() { home->vm.toggleRecording(); }
    // While `silent`, a recording captures six seconds of silence from the call and nothing is
    // transcribed; afterwards recordings hear the fakes' call again.
    Q_INVOKABLE void hearSilence(bool silent)
    {
        if (!m_heard)
            m_heard.emplace(home->base.recorder.result, home->base.transcriber.transcript);
        home->base.recorder.result = m_heard->first;
        home->base.transcriber.transcript = m_heard->second;
        if (silent) {
            home->base.recorder.result.systemFrames = 6 * 16000;
            home->base.recorder.result.systemPeak = 0;
            home->base.transcriber.transcript = {};
        }
    }

private:
    std::optional<std::pair<RecordingResult, Transcript>> m_heard;
};

// The shell's views over the application's objects with fakes; the tests reach the account
// service as `fakeAccount`, the quit requests as `quitCounter`, the user defaults as
// `testDefaults`, the settings' keyring as `testKeyring`, what a screen reader reads as
// `a11y`, the library as `testStore`, Home's transcript as `testHome` and the desktop's
// reduce-motion setting as `testMotion`.
class ShellQuickSetup : public QuickTestSetup {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QuickTestSetup::applicationAvailable();
        app = std::make_unique<FakeApp>();
        // The home window's cards over a coordinator of fakes.
        home = std::make_unique<HomeFixture>();
        home->vm.configure(home->base.config);
        home->prepareModel();
        // The notice's confirmation stays while a test reads the card laid out with it.
        home->page.record()->setNoticeResetDelay(std::chrono::hours(1));
        HomePage::provide(&home->page);
        AppEnvironment::Objects objects = app->environment->objects();
        objects.vm = &home->vm;
        objects.keychain = &home->base.keychain;
        objects.network = &home->base.network;
        desktop.standIn(objects);
        objects.quit = [this] {
            ++quits.count;
            Q_EMIT quits.countChanged();
        };
        environment = std::make_unique<AppEnvironment>(objects);
        AppEnvironment::provide(environment.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fakeAccount"), &app->account);
        engine->rootContext()->setContextProperty(QStringLiteral("quitCounter"), &quits);
        defaults.defaults = app->defaults.get();
        engine->rootContext()->setContextProperty(QStringLiteral("testDefaults"), &defaults);
        keyring.keychain = &app->keychain;
        engine->rootContext()->setContextProperty(QStringLiteral("testKeyring"), &keyring);
        engine->rootContext()->setContextProperty(QStringLiteral("a11y"), &probe);
        meetings.store = &home->base.store;
        engine->rootContext()->setContextProperty(QStringLiteral("testStore"), &meetings);
        transcript.home = home.get();
        engine->rootContext()->setContextProperty(QStringLiteral("testHome"), &transcript);
        motion.setting = &app->reduceMotion;
        engine->rootContext()->setContextProperty(QStringLiteral("testMotion"), &motion);
    }

private:
    std::unique_ptr<FakeApp> app;
    std::unique_ptr<HomeFixture> home;
    SettingsDesktopFakes desktop;
    std::unique_ptr<AppEnvironment> environment;
    QuitCounter quits;
    TestDefaults defaults;
    TestKeyring keyring;
    TestMotion motion;
    AccessibilityProbe probe;
    TestStore meetings;
    TestHome transcript;
};

QUICK_TEST_MAIN_WITH_SETUP(shell_views, ShellQuickSetup)
#include "ShellQuickSetup.moc"
