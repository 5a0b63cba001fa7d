// The meetings library at real sizes. For workspaces of 200, 2,000 and 10,000 generated
// meetings of a realistic size (a 30-60 minute transcript, a summary, tags, attendees and
// tasks: about 43 KB each), it drives the classes the window uses (the meetings store, the
// library's list and the meeting editor over a coordinator) while a 5 ms timer on the main
// thread measures how long the window's thread was kept from running. Each size runs in a
// process of its own, so that its memory and start are its own. One line per size:
//
//   meetings=N
//   library_start_s=        from nothing to the library listing every meeting
//   library_edit_stall_ms=  the longest stall of the window's thread over a key typed in a
//                           meeting's title and a tag added to it, until the change is in
//                           the file and the store has settled
//   library_open_ms=        opening the library again: its list and the selected meeting's editor
//   library_rss_mb=         resident memory afterwards
//
// Goal at 10,000 meetings: no step keeps the window's thread for more than 50 ms, the start
// takes at most 1.5 s and the memory at most 1.5 times the size of "meetings.json". The
// stalls of each step are printed on standard error.
//
// bench_library [N ...] measures the given sizes instead.

#include "BenchCommon.h"
#include "AppConfig.h"
#include "AppViewModel.h"
#include "CoordinatorFakes.h"
#include "MeetingEditorBackend.h"
#include "MeetingsBackend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <random>
#include <sys/stat.h>

namespace {

const char *const words[] = {
    "the",     "release", "customer", "export",   "we",      "should",   "ship",    "API",      "bug",     "login",
    "redirect", "sprint",  "planning", "design",   "review",  "budget",   "team",    "next",     "week",    "deadline",
    "think",   "about",   "maybe",    "database", "migration", "tests",   "before",  "after",    "deploy",  "staging",
    "metrics", "roadmap", "feedback", "support",  "ticket",  "priority", "owner",   "schedule", "demo",    "client",
    "invoice", "contract", "hiring",  "onboarding", "docs",  "update",   "agreed",  "Thursday", "Monday",  "quarter",
};
const char *const names[] = {"Ana", "Bruno", "Chen", "Dagny", "Emeka", "Farah", "Gustav", "Hana", "Ivo", "Jules"};
const char *const tagPool[] = {"Planning", "Client", "Engineering", "Design", "Sales", "Retro", "Hiring", "Support"};

QString sentence(std::mt19937 &random, int wordsInIt)
{
    QString text;
    for (int w = 0; w < wordsInIt; ++w) {
        if (w)
            text += QLatin1Char(' ');
        text += QLatin1String(words[random() % std::size(words)]);
    }
    text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

// One meeting of 30-60 minutes, about 43 KB in the file.
Meeting generatedMeeting(int index)
{
    std::mt19937 random(quint32(index) * 7919u + 17u);
    Meeting meeting;
    meeting.title = QStringLiteral("Meeting %1 — %2").arg(index).arg(sentence(random, 3));
    meeting.date = {800000000.0 - index * 17280.0}; // five a day, newest first
    if (random() % 2)
        meeting.platform = QStringLiteral("Zoom");
    const int attendees = 2 + int(random() % 4);
    for (int a = 0; a < attendees; ++a)
        meeting.attendees.append(QLatin1String(names[(index + a) % std::size(names)]));
    const int tags = 1 + int(random() % 3);
    for (int t = 0; t < tags; ++t) {
        const QString tag = QLatin1String(tagPool[random() % std::size(tagPool)]);
        if (!meeting.tags.contains(tag))
            meeting.tags.append(tag);
    }
    const int seconds = 1800 + int(random() % 1800);
    QStringList lines;
    for (int at = 2; at < seconds; at += 5 + int(random() % 5)) {
        const QString who = random() % 2 ? QStringLiteral("You") : meeting.attendees[random() % meeting.attendees.size()];
        lines.append(QStringLiteral("[%1:%2] %3: %4")
                         .arg(at / 60, 2, 10, QLatin1Char('0'))
                         .arg(at % 60, 2, 10, QLatin1Char('0'))
                         .arg(who, sentence(random, 8 + int(random() % 12))));
    }
    meeting.transcript = lines.join(QLatin1Char('\n'));
    meeting.summary = QStringLiteral("**Overview:** %1\n\n**Decisions:** %2\n\n**Action items:** %3")
                          .arg(sentence(random, 30), sentence(random, 30), sentence(random, 30));
    QList<ExtractedTask> tasks;
    for (int t = int(random() % 5); t > 0; --t) {
        ExtractedTask task;
        task.title = sentence(random, 5);
        task.description = sentence(random, 20);
        task.assigneeName = meeting.attendees.first();
        task.sourceTimecode = QStringLiteral("12:34");
        tasks.append(task);
    }
    meeting.tasks = tasks;
    return meeting;
}

// Writes a workspace of `count` meetings record by record, as the store would.
qint64 writeWorkspace(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/meetings.json"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the workspace");
    file.write("[");
    for (int i = 0; i < count; ++i) {
        if (i)
            file.write(",");
        file.write(QJsonDocument(generatedMeeting(i).toJson()).toJson(QJsonDocument::Compact));
    }
    file.write("]");
    return file.size();
}

// The longest time between two ticks of a 5 ms timer on the main thread: how long the
// window's thread could not draw or take input.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_clock.start();
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_worst = 0;
    }
    double worstMs()
    {
        tick(); // a stall still running counts too
        return double(m_worst) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// Runs the event loop until `done` holds; false after `timeoutMs`.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// The file's identity and time: a new value means the file was written.
QByteArray fileStamp(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QByteArray::number(qulonglong(info.st_ino)) + ':' + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qlonglong(info.st_mtim.tv_nsec)) + ':' + QByteArray::number(qlonglong(info.st_size));
}

// The coordinator and its fakes over a workspace that exists already.
struct Library {
    explicit Library(const QString &workspace, const QString &home)
        : defaults(home + QStringLiteral("/defaults.ini"), QSettings::IniFormat)
    {
        defaults.setValue(QStringLiteral("didSeedSampleMeeting"), true);
        defaults.setValue(QStringLiteral("workspaceFolderPath"), workspace);
        store = std::make_unique<MeetingStore>(defaults, home);
        vm = std::make_unique<AppViewModel>(
            CoordinatorServices{defaults, network, nullptr, detector, *store, recorder, transcriber, calls, wakeLock,
                                notifier, updates, urlOpener, nullptr, nullptr},
            CoordinatorTimings{}, [] { return QDateTime::currentDateTime(); });
    }

    QSettings defaults;
    QNetworkAccessManager network;
    FakeMicrophoneActivity microphone;
    FakeRunningApps apps;
    FakeCalendarSource calendar;
    MeetingDetector detector{microphone, apps, calendar};
    std::unique_ptr<MeetingStore> store;
    FakeRecorder recorder;
    FakeTranscriber transcriber;
    FakeCallReader calls;
    FakeWakeLock wakeLock;
    FakeNotifier notifier;
    UpdateChecker updates{network, QUrl()};
    FakeUrlOpener urlOpener;
    std::unique_ptr<AppViewModel> vm;
};

int measure(int count, const QString &workspace)
{
    QTemporaryDir home;
    const QString file = workspace + QStringLiteral("/meetings.json");
    const double fileMb = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    StallMeter meter;
    spinFor(50);

    // Start: the store opens the workspace and the library lists it.
    meter.reset();
    QElapsedTimer clock;
    clock.start();
    Library library(workspace, home.path());
    MeetingsBackend list;
    list.setStore(library.store.get());
    if (!spinUntil([&] { return list.meetings()->rowCount() == count; }, 600000))
        qFatal("the library never listed %d meetings", count);
    const double startS = double(clock.nsecsElapsed()) / 1e9;
    const double startStall = meter.worstMs();
    spinFor(500);

    // Opening the library again, with the newest meeting's editor.
    meter.reset();
    clock.restart();
    auto reopened = std::make_unique<MeetingsBackend>();
    reopened->setStore(library.store.get());
    MeetingEditorBackend editor;
    editor.setVm(library.vm.get());
    editor.setMeetingId(reopened->editorMeetingId());
    const double openMs = double(clock.nsecsElapsed()) / 1e6;
    const double openStall = meter.worstMs();

    // An edit lasts until it is in the file and the store has settled (the folder watch
    // has reported the write, a coalesced write has gone out).
    const auto editStall = [&](const std::function<void()> &edit) {
        const QByteArray before = fileStamp(file);
        meter.reset();
        edit();
        if (!spinUntil([&] { return fileStamp(file) != before; }, 600000))
            qFatal("the edit never reached the file");
        spinFor(1000);
        return meter.worstMs();
    };
    const double keyStall = editStall([&] { editor.setTitle(editor.title() + QStringLiteral("x")); });
    const double tagStall = editStall([&] {
        editor.setNewTag(QStringLiteral("Benchmark"));
        editor.addTag();
    });
    if (!library.store->meetings().first().tags.contains(QStringLiteral("Benchmark")))
        qFatal("the tag was not stored");
    const double rss = bench::residentMb();

    std::fprintf(stderr,
                 "meetings=%d file_mb=%.1f start_stall_ms=%.1f open_stall_ms=%.1f key_stall_ms=%.1f tag_stall_ms=%.1f\n",
                 count, fileMb, startStall, openStall, keyStall, tagStall);
    std::printf("meetings=%d library_start_s=%.3f library_edit_stall_ms=%.1f library_open_ms=%.1f library_rss_mb=%.1f\n",
                count, startS, std::max(keyStall, tagStall), openMs, rss);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = app.arguments();

    // A child measures one size in a workspace its parent wrote.
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--measure"))
        return measure(arguments[2].toInt(), arguments[3]);

    QList<int> sizes;
    for (const QString &argument : arguments.mid(1))
        sizes.append(argument.toInt());
    if (sizes.isEmpty())
        sizes = {200, 2000, 10000};
    for (const int count : sizes) {
        QTemporaryDir dir;
        const QString workspace = dir.filePath(QStringLiteral("Workspace"));
        const qint64 bytes = writeWorkspace(workspace, count);
        std::fprintf(stderr, "meetings=%d written: %.1f MB, %.1f KB a meeting\n", count, double(bytes) / (1024.0 * 1024.0),
                     double(bytes) / 1024.0 / count);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), QString::number(count), workspace});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return 1;
    }
    return 0;
}
