// The meetings library at real sizes, in two shapes of workspace:
//
//   shape=typical  200, 2,000 and 10,000 meetings of 30-60 minutes with a summary, tags,
//                  attendees and tasks (about 43 KB each), written as the store writes them;
//   shape=varied   10,000 meetings (about 650 MB): 10% two-hour transcripts of about 2,400
//                  lines, the rest 2-45 minutes; text in CJK, Arabic, Hebrew, Devanagari, Thai
//                  and Cyrillic, emoji with joiners and combining marks; records written
//                  compact, with every character as a \u escape, pretty-printed, or with
//                  shuffled keys, "\/" and keys the app does not know; Markdown summaries; up
//                  to 50 tags out of 300; some meetings with 200 attendees.
//
// It drives the classes the window uses (the meetings store, the library's list and the
// meeting editor over a coordinator) while a 5 ms timer on the main thread measures how long
// the window's thread was kept from running. Each size runs in a process of its own, so that
// its memory and start are its own. One line per shape and size:
//
//   shape= meetings=N
//   library_start_s=               from nothing to the library listing every meeting
//   library_edit_stall_ms=         the longest stall of the window's thread over: the first
//                                  meeting opened, a key typed in its title, a tag added, a
//                                  summary stored, a meeting deleted and the library shown
//                                  again, each until the change is in the file and the store
//                                  has settled
//   library_rss_mb=                resident memory after those steps
//   library_outside_write_rss_mb=  resident memory once another program rewrote the file (a
//                                  meeting added) and the library lists what it wrote
//
// Goal: no step keeps the window's thread for more than 50 ms, the start takes at most 1.5 s
// and the memory stays at most 1.5 times the size of "meetings.json". The stalls of each step
// are printed on standard error.
//
// bench_library [shape=typical|varied] [N ...] measures the given shape and sizes instead.

#include "BenchCommon.h"
#include "AppConfig.h"
#include "AppViewModel.h"
#include "CoordinatorFakes.h"
#include "MeetingEditorBackend.h"
#include "MeetingsBackend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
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

// Words of the varied workspace's languages, and emoji with joiners and combining marks.
const char *const scripts[][8] = {
    {"会議", "予算", "来週", "顧客", "设计", "确认", "项目", "회의를"},
    {"اجتماع", "الميزانية", "العميل", "الأسبوع", "التصميم", "موافق", "المشروع", "الإصدار"},
    {"פגישה", "תקציב", "לקוח", "השבוע", "עיצוב", "מאושר", "פרויקט", "גרסה"},
    {"बैठक", "बजट", "ग्राहक", "सप्ताह", "डिज़ाइन", "स्वीकृत", "परियोजना", "रिलीज़"},
    {"การประชุม", "งบประมาณ", "ลูกค้า", "สัปดาห์", "ออกแบบ", "อนุมัติ", "โครงการ", "เผยแพร่"},
    {"встреча", "бюджет", "клиент", "неделя", "дизайн", "согласовано", "проект", "релиз"},
};
const char *const emoji[] = {"👩‍💻", "👨‍👩‍👧‍👦", "🏳️‍🌈", "👍🏽", "🧑🏿‍🔬", "e\u0301", "n\u0303", "❤️‍🔥"};

QString variedSentence(std::mt19937 &random, int script, int wordsInIt)
{
    QString text;
    for (int w = 0; w < wordsInIt; ++w) {
        if (w)
            text += QLatin1Char(' ');
        const unsigned pick = random() % 10;
        if (pick < 6)
            text += QString::fromUtf8(scripts[script][random() % 8]);
        else if (pick < 9)
            text += QLatin1String(words[random() % std::size(words)]);
        else
            text += QString::fromUtf8(emoji[random() % std::size(emoji)]);
    }
    return text + QLatin1Char('.');
}

// A meeting of the varied workspace: 10% last two hours, the rest 2-45 minutes.
Meeting variedMeeting(int index)
{
    std::mt19937 random(quint32(index) * 104729u + 3u);
    const int script = int(random() % std::size(scripts));
    Meeting meeting;
    meeting.title = QStringLiteral("%1 %2").arg(index).arg(variedSentence(random, script, 4));
    meeting.date = {800000000.0 - index * 8640.0};
    if (random() % 3)
        meeting.platform = QStringLiteral("Teams");
    const int attendees = random() % 50 == 0 ? 200 : 2 + int(random() % 7);
    for (int a = 0; a < attendees; ++a)
        meeting.attendees.append(QStringLiteral("%1 %2").arg(QLatin1String(names[(index + a) % std::size(names)])).arg(a));
    const int tags = random() % 20 == 0 ? 20 + int(random() % 31) : int(random() % 6);
    for (int t = 0; t < tags; ++t) {
        const QString tag = QStringLiteral("%1 %2").arg(QLatin1String(words[random() % std::size(words)])).arg(random() % 6);
        if (!meeting.tags.contains(tag))
            meeting.tags.append(tag);
    }
    const int seconds = random() % 10 == 0 ? 7200 : 120 + int(random() % 2580);
    QStringList lines;
    for (int at = 2; at < seconds; at += 3) {
        const QString who = random() % 2 ? QStringLiteral("You") : meeting.attendees[random() % meeting.attendees.size()];
        lines.append(QStringLiteral("[%1:%2] %3: %4")
                         .arg(at / 60, 2, 10, QLatin1Char('0'))
                         .arg(at % 60, 2, 10, QLatin1Char('0'))
                         .arg(who, variedSentence(random, script, 3 + int(random() % 6))));
    }
    meeting.transcript = lines.join(QLatin1Char('\n'));
    meeting.summary = QStringLiteral("## Overview\n\n%1\n\n## Decisions\n\n- **%2**\n- *%3* ([notes](https://example.com/n/%4))\n\n"
                                     "## Action items\n\n1. `%5`")
                          .arg(variedSentence(random, script, 30), variedSentence(random, script, 8),
                               variedSentence(random, script, 8))
                          .arg(index)
                          .arg(variedSentence(random, script, 5));
    return meeting;
}

// How a record of the varied workspace is laid out by the program that wrote it.
enum class Layout { Compact, Escaped, Pretty, Shuffled };

// A JSON string with every character as a \u escape, or with "\/" for each slash.
void appendString(QByteArray &out, const QString &text, Layout layout)
{
    if (layout != Layout::Escaped) {
        QByteArray plain = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        plain = plain.sliced(1, plain.size() - 2);
        out += layout == Layout::Shuffled ? plain.replace("/", "\\/") : plain;
        return;
    }
    out += '"';
    for (const QChar c : text)
        out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    out += '"';
}

void appendValue(QByteArray &out, const QJsonValue &value, Layout layout, std::mt19937 &random, int depth)
{
    const QByteArray newline = layout == Layout::Pretty ? "\n" + QByteArray(2 * (depth + 1), ' ') : QByteArray();
    const QByteArray closing = layout == Layout::Pretty ? "\n" + QByteArray(2 * depth, ' ') : QByteArray();
    if (value.isString()) {
        appendString(out, value.toString(), layout);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += (i ? "," : "") + newline;
            appendValue(out, array[i], layout, random, depth + 1);
        }
        out += (array.isEmpty() ? QByteArray() : closing) + ']';
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        if (layout == Layout::Shuffled)
            std::shuffle(keys.begin(), keys.end(), random);
        out += '{';
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out += (i ? "," : "") + newline;
            appendString(out, keys[i], layout);
            out += layout == Layout::Compact ? ":" : ": ";
            appendValue(out, object[keys[i]], layout, random, depth + 1);
        }
        out += closing + '}';
    } else {
        QByteArray scalar = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out += scalar.sliced(1, scalar.size() - 2);
    }
}

QByteArray variedRecord(int index)
{
    std::mt19937 random(quint32(index) * 31u + 7u);
    const unsigned pick = random() % 20;
    const Layout layout = pick < 7 ? Layout::Compact : pick < 12 ? Layout::Escaped : pick < 16 ? Layout::Pretty : Layout::Shuffled;
    QJsonObject object = variedMeeting(index).toJson();
    if (random() % 4 == 0)
        object.insert(QStringLiteral("origin"), QJsonObject{{QStringLiteral("app"), QStringLiteral("other/1.2")},
                                                           {QStringLiteral("synced"), true}});
    QByteArray record;
    appendValue(record, object, layout, random, 1);
    return record;
}

enum class Shape { Typical, Varied };

// Writes a workspace of `count` meetings record by record, as the store or another program would.
qint64 writeWorkspace(const QString &folder, int count, Shape shape)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/meetings.json"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the workspace");
    file.write(shape == Shape::Varied ? "[\n  " : "[");
    for (int i = 0; i < count; ++i) {
        if (i)
            file.write(shape == Shape::Varied ? ",\n  " : ",");
        file.write(shape == Shape::Varied ? variedRecord(i)
                                          : QJsonDocument(generatedMeeting(i).toJson()).toJson(QJsonDocument::Compact));
    }
    file.write(shape == Shape::Varied ? "\n]\n" : "]");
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

// Another program adds a meeting as programs do: the whole file written anew beside it and
// renamed over it.
void writeAsAnotherProgram(const QString &file, const Meeting &added)
{
    QFile old(file);
    QFile next(file + QStringLiteral(".other"));
    if (!old.open(QIODevice::ReadOnly) || !next.open(QIODevice::WriteOnly))
        qFatal("cannot rewrite the workspace");
    next.write("[");
    next.write(QJsonDocument(added.toJson()).toJson(QJsonDocument::Compact));
    next.write(",");
    old.read(1); // past "["
    while (!old.atEnd())
        next.write(old.read(8 * 1024 * 1024));
    next.close();
    if (::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(file).constData()) != 0)
        qFatal("cannot replace the workspace");
}

int measure(const QString &shape, int count, const QString &workspace)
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
    auto list = std::make_unique<MeetingsBackend>();
    list->setStore(library.store.get());
    if (!spinUntil([&] { return list->meetings()->rowCount() == count; }, 600000))
        qFatal("the library never listed %d meetings", count);
    const double startS = double(clock.nsecsElapsed()) / 1e9;
    const double startStall = meter.worstMs();
    spinFor(500);

    // The first meeting opened in the editor.
    meter.reset();
    MeetingEditorBackend editor;
    editor.setVm(library.vm.get());
    editor.setMeetingId(library.store->meetings().first().id.toString(QUuid::WithoutBraces));
    spinFor(300);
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
    const QUuid firstId = library.store->meetings().first().id;
    const double summaryStall = editStall([&] {
        library.store->mutate(firstId, [](Meeting &m) { m.summary = QStringLiteral("**Overview:** stored by the benchmark"); });
    });
    const double deleteStall = editStall([&] { library.store->remove(library.store->meetings().last()); });

    // The library shown again, with the selected meeting's editor.
    meter.reset();
    list = std::make_unique<MeetingsBackend>();
    list->setStore(library.store.get());
    MeetingEditorBackend shownEditor;
    shownEditor.setVm(library.vm.get());
    shownEditor.setMeetingId(list->editorMeetingId());
    spinFor(300);
    const double showStall = meter.worstMs();
    const double rss = bench::residentMb();

    // Another program adds a meeting; the store takes it in.
    Meeting outside;
    outside.title = QStringLiteral("Written elsewhere");
    outside.date = {900000000.0};
    writeAsAnotherProgram(file, outside);
    if (!spinUntil([&] { return list->meetings()->rowCount() == count; }, 600000)) // one deleted, one added
        qFatal("the library never listed the meeting written elsewhere");
    spinUntil([&] { return library.store->meetings().first().id == outside.id; }, 600000);
    spinFor(1000);
    const double outsideRss = bench::residentMb();

    std::fprintf(stderr,
                 "shape=%s meetings=%d file_mb=%.1f start_stall_ms=%.1f open_stall_ms=%.1f key_stall_ms=%.1f "
                 "tag_stall_ms=%.1f summary_stall_ms=%.1f delete_stall_ms=%.1f show_stall_ms=%.1f\n",
                 qPrintable(shape), count, fileMb, startStall, openStall, keyStall, tagStall, summaryStall, deleteStall,
                 showStall);
    const double worst = std::max({openStall, keyStall, tagStall, summaryStall, deleteStall, showStall});
    std::printf("shape=%s meetings=%d library_start_s=%.3f library_edit_stall_ms=%.1f library_rss_mb=%.1f "
                "library_outside_write_rss_mb=%.1f file_mb=%.1f\n",
                qPrintable(shape), count, startS, worst, rss, outsideRss, fileMb);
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
    if (arguments.size() == 5 && arguments[1] == QLatin1String("--measure"))
        return measure(arguments[2], arguments[3].toInt(), arguments[4]);

    QList<std::pair<Shape, int>> runs;
    std::optional<Shape> shape;
    for (const QString &argument : arguments.mid(1)) {
        if (argument.startsWith(QLatin1String("shape=")))
            shape = argument == QLatin1String("shape=varied") ? Shape::Varied : Shape::Typical;
        else
            runs.append({shape.value_or(Shape::Typical), argument.toInt()});
    }
    if (runs.isEmpty() && shape)
        runs = {{*shape, 10000}};
    if (runs.isEmpty())
        runs = {{Shape::Typical, 200}, {Shape::Typical, 2000}, {Shape::Typical, 10000}, {Shape::Varied, 10000}};
    for (const auto &[runShape, count] : runs) {
        const QString shapeName = runShape == Shape::Varied ? QStringLiteral("varied") : QStringLiteral("typical");
        QTemporaryDir dir;
        const QString workspace = dir.filePath(QStringLiteral("Workspace"));
        const qint64 bytes = writeWorkspace(workspace, count, runShape);
        std::fprintf(stderr, "shape=%s meetings=%d written: %.1f MB, %.1f KB a meeting\n", qPrintable(shapeName), count,
                     double(bytes) / (1024.0 * 1024.0), double(bytes) / 1024.0 / count);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), shapeName, QString::number(count), workspace});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return 1;
    }
    return 0;
}
