#include "AuthUser.h"
#include "CoordinatorFakes.h"
#include "MeetingStore.h"
#include "QuickTestSetup.h"

#include <QAccessible>
#include <QFile>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformtheme.h>
#include <QtQuickTest>

// The views of the library, the export sheet and the chat over a configured coordinator with
// fakes, its store holding two meetings: "Weekly sync" (newest, tagged Sync, with a transcript
// and one task) and "Design review" (tagged Design); the assistant answers "The answer.".
class LibraryQuickSetup : public QuickTestSetup {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QuickTestSetup::applicationAvailable();
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::qmlEngineAvailable(engine);
        m_fixture = std::make_unique<CoordinatorFixture>();
        m_fixture->vm.configure(m_fixture->config);
        m_fixture->vm.setTicketSystem(TicketSystem::todoist);
        engine->rootContext()->setContextProperty(QStringLiteral("testVm"), &m_fixture->vm);
        engine->rootContext()->setContextProperty(QStringLiteral("testSetup"), this);
        reset();
    }

    void cleanupTestCase()
    {
        m_reading.reset();
        m_fixture.reset();
    }

public:
    // Puts the two meetings back as they were; each test starts from them.
    Q_INVOKABLE void reset()
    {
        setWorkspaceWritable(true);
        m_fixture->vm.clearError();
        m_fixture->defaults.remove(QString::fromLatin1(AuthUser::cacheKey));
        for (const Meeting &meeting : QList<Meeting>(m_fixture->store.meetings()))
            m_fixture->store.remove(meeting);
        Meeting design;
        design.title = QStringLiteral("Design review");
        design.tags = {QStringLiteral("Design")};
        m_fixture->store.add(design);
        Meeting weekly;
        weekly.title = QStringLiteral("Weekly sync");
        weekly.platform = QStringLiteral("Zoom");
        weekly.tags = {QStringLiteral("Sync")};
        weekly.transcript = QStringLiteral("[00:01] You: We ship on Friday\n[00:05] Call: Agreed");
        ExtractedTask task;
        task.title = QStringLiteral("Ship the build");
        weekly.tasks = QList<ExtractedTask>{task};
        m_fixture->store.add(weekly);
        m_fixture->vm.clearChat();
        m_fixture->model->chatReply = QStringLiteral("  The answer.\n");
    }
    // The sample meeting of a first start, newest, with `userName` signed in; `reset` signs out.
    Q_INVOKABLE void addSampleMeeting(const QString &userName)
    {
        const AuthUser user{QStringLiteral("u1"), QStringLiteral("user@example.com"), userName};
        m_fixture->defaults.setValue(QString::fromLatin1(AuthUser::cacheKey), user.toJson());
        m_fixture->store.add(sampleMeeting(Timestamp::now()));
    }
    Q_INVOKABLE QStringList storedTitles() const
    {
        QStringList titles;
        for (const Meeting &meeting : m_fixture->store.meetings())
            titles.append(meeting.title);
        return titles;
    }
    Q_INVOKABLE QStringList storedTags(const QString &title) const
    {
        for (const Meeting &meeting : m_fixture->store.meetings())
            if (meeting.title == title)
                return meeting.tags;
        return {};
    }
    // Moves the store to a folder that cannot be made (its parent is a file), or back.
    Q_INVOKABLE void setWorkspaceWritable(bool writable)
    {
        const QString folder = m_fixture->dir.filePath(writable ? QStringLiteral("Quorvella") : QStringLiteral("file/Quorvella"));
        QFile blocker(m_fixture->dir.filePath(QStringLiteral("file")));
        if (!writable && !blocker.open(QIODevice::WriteOnly))
            qFatal("cannot make the file that blocks the workspace");
        if (m_fixture->store.folderPath() != folder)
            m_fixture->store.setWorkspaceFolder(folder);
    }
    Q_INVOKABLE int ticketsCreated() const { return int(m_fixture->tickets->drafts.size()); }
    // A folder of the test's own for saved files.
    Q_INVOKABLE QString scratchFolder() const { return m_scratch.path(); }
    Q_INVOKABLE bool writeFile(const QString &path, const QString &text) const
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    Q_INVOKABLE QString readFile(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Gives the stored meeting of that title a summary and a transcript of `lines` lines, the
    // speakers taking turns; returns the transcript.
    Q_INVOKABLE QString storeSummaryAndTranscript(const QString &title, const QString &summary, int lines)
    {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text.append(QStringLiteral("[%1:%2] %3: Line %4 of the meeting")
                            .arg(i / 60, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0'))
                            .arg(i % 2 == 0 ? QStringLiteral("You") : QStringLiteral("Call"))
                            .arg(i + 1));
        const QList<Meeting> meetings = m_fixture->store.meetings(); // a change replaces the store's list
        for (const Meeting &meeting : meetings)
            if (meeting.title == title)
                m_fixture->store.mutate(meeting.id, [&](Meeting &stored) {
                    stored.summary = summary;
                    stored.transcript = text.join(u'\n');
                });
        return text.join(u'\n');
    }
    // Whether the platform theme offers the desktop's file dialogs, and the theme asked for.
    Q_INVOKABLE bool themeOffersFileDialogs() const
    {
        const QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
        return theme && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
    }
    Q_INVOKABLE QString platformThemeAsked() const { return qEnvironmentVariable("QT_QPA_PLATFORMTHEME"); }
    Q_INVOKABLE void setChatReply(const QString &reply) { m_fixture->model->chatReply = reply; }
    // What a screen reader reads pointing at that point of the item: the name of the deepest
    // accessible object there. (Without making accessibility active for the whole process,
    // which would change how the controls of the tests after this one take the keyboard.)
    Q_INVOKABLE QString accessibleNameAt(QQuickItem *item, qreal x, qreal y) const
    {
        const QPoint global = item->mapToGlobal(QPointF(x, y)).toPoint();
        QAccessibleInterface *at = QAccessible::queryAccessibleInterface(item->window());
        while (QAccessibleInterface *child = at ? at->childAt(global.x(), global.y()) : nullptr)
            at = child;
        return at ? at->text(QAccessible::Name) : QString();
    }
    // Gives the stored meeting of that title another one.
    Q_INVOKABLE void retitle(const QString &title, const QString &to)
    {
        const QList<Meeting> meetings = m_fixture->store.meetings();
        for (const Meeting &meeting : meetings)
            if (meeting.title == title)
                m_fixture->store.mutate(meeting.id, [&](Meeting &stored) { stored.title = to; });
    }
    // What is stored of each meeting that the editor lets the user type, newest first.
    Q_INVOKABLE QStringList storedRecords() const
    {
        QStringList records;
        for (const Meeting &meeting : m_fixture->store.meetings())
            records.append(QStringList{meeting.title, meeting.tags.join(u','), meeting.attendees.join(u','),
                                       meeting.summary}.join(u'|'));
        return records;
    }
    // Gives the stored meeting of that title the tags "tag 001" to "tag <count>".
    Q_INVOKABLE void tagMeeting(const QString &title, int count)
    {
        QStringList tags;
        for (int i = 1; i <= count; ++i)
            tags.append(QStringLiteral("tag %1").arg(i, 3, 10, QLatin1Char('0')));
        const QList<Meeting> meetings = m_fixture->store.meetings();
        for (const Meeting &meeting : meetings)
            if (meeting.title == title)
                m_fixture->store.mutate(meeting.id, [&](Meeting &stored) { stored.tags = tags; });
    }
    // A second coordinator, whose store has only begun to read a workspace large enough to be
    // read beside the window: "Meeting 1" (newest) to "Meeting <count>".
    Q_INVOKABLE AppViewModel *coordinatorReadingLibrary(int count)
    {
        QList<Meeting> meetings;
        for (int i = 1; i <= count; ++i) {
            Meeting meeting;
            meeting.title = QStringLiteral("Meeting %1").arg(i);
            meeting.date = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 30)).addDays(-i));
            meeting.transcript = QStringLiteral("[00:01] You: a line of a transcript long enough to count\n").repeated(20);
            meetings.append(meeting);
        }
        m_reading = std::make_unique<CoordinatorFixture>(QUrl(), CoordinatorFixture::timings(), encodeMeetings(meetings));
        if (!m_reading->workspaceWritten || !m_reading->store.isReading())
            qFatal("the workspace is not being read beside the window");
        QQmlEngine::setObjectOwnership(&m_reading->vm, QQmlEngine::CppOwnership);
        return &m_reading->vm;
    }

private:
    std::unique_ptr<CoordinatorFixture> m_fixture;
    std::unique_ptr<CoordinatorFixture> m_reading;
    QTemporaryDir m_scratch;
};

QUICK_TEST_MAIN_WITH_SETUP(library_views, LibraryQuickSetup)
#include "LibraryQuickSetup.moc"
