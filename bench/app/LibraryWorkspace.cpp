/*
 * Builds benchmark workspaces of generated meetings and writes them as one JSON array in
 * meetings.json, alongside small event-loop and file-stat helpers. Each meeting comes from a
 * std::mt19937 seeded only by its index, so the same index gives the same meeting on every run.
 * writeWorkspace streams records one at a time. The typical shape uses the meeting's own compact
 * JSON. The varied shape re-serializes each record through appendValue in one of four layouts,
 * picked per record from a separate index-seeded generator.
 */
#include "LibraryWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace libraryBench {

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

// Callers pass at least three words, so text[0] exists when the first letter is upper-cased.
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
    // The seed wraps in quint32; index 0 seeds 17 and index 1 seeds 7936.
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
        // Repeated draws are skipped, so a meeting may end up with fewer tags than drawn.
        if (!meeting.tags.contains(tag))
            meeting.tags.append(tag);
    }
    const int seconds = 1800 + int(random() % 1800);
    QStringList lines;
    // Lines start at 2 s and step 5-9 s. Since seconds stays below 3600, the minutes field never
    // passes 59.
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
    // Zero to four tasks; with zero the meeting has an empty task list.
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
        // About 60% of words come from the record's script, 30% are English and 10% are emoji.
        // Unlike sentence(), nothing is upper-cased.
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

} // namespace

// 10% last two hours, the rest 2-45 minutes.
Meeting variedMeeting(int index)
{
    // A different multiplier from generatedMeeting's, so the varied and typical meetings of one
    // index draw different sequences.
    std::mt19937 random(quint32(index) * 104729u + 3u);
    const int script = int(random() % std::size(scripts));
    Meeting meeting;
    meeting.title = QStringLiteral("%1 %2").arg(index).arg(variedSentence(random, script, 4));
    // 8640 s apart, ten meetings a day, newest first.
    meeting.date = {800000000.0 - index * 8640.0};
    if (random() % 3)
        meeting.platform = QStringLiteral("Teams");
    // One meeting in 50 gets 200 attendees, otherwise 2-8. The position suffix keeps every name
    // distinct even when the ten names repeat.
    const int attendees = random() % 50 == 0 ? 200 : 2 + int(random() % 7);
    for (int a = 0; a < attendees; ++a)
        meeting.attendees.append(QStringLiteral("%1 %2").arg(QLatin1String(names[(index + a) % std::size(names)])).arg(a));
    // One in 20 draws 20-50 tags, the rest 0-5. A word plus a digit 0-5 gives 50 × 6 = 300
    // possible tags, and duplicates are dropped.
    const int tags = random() % 20 == 0 ? 20 + int(random() % 31) : int(random() % 6);
    for (int t = 0; t < tags; ++t) {
        const QString tag = QStringLiteral("%1 %2").arg(QLatin1String(words[random() % std::size(words)])).arg(random() % 6);
        if (!meeting.tags.contains(tag))
            meeting.tags.append(tag);
    }
    const int seconds = random() % 10 == 0 ? 7200 : 120 + int(random() % 2580);
    QStringList lines;
    // Every 3 s: a two-hour meeting runs at = 2, 5, … 7199, which is 2,400 lines, the last stamped
    // [119:59].
    for (int at = 2; at < seconds; at += 3) {
        const QString who = random() % 2 ? QStringLiteral("You") : meeting.attendees[random() % meeting.attendees.size()];
        lines.append(QStringLiteral("[%1:%2] %3: %4")
                         .arg(at / 60, 2, 10, QLatin1Char('0'))
                         .arg(at % 60, 2, 10, QLatin1Char('0'))
                         .arg(who, variedSentence(random, script, 3 + int(random() % 6))));
    }
    meeting.transcript = lines.join(QLatin1Char('\n'));
    // The three-argument arg fills %1-%3; the next two single-argument calls fill the lowest
    // remaining markers, %4 with the index and then %5.
    meeting.summary = QStringLiteral("## Overview\n\n%1\n\n## Decisions\n\n- **%2**\n- *%3* ([notes](https://example.com/n/%4))\n\n"
                                     "## Action items\n\n1. `%5`")
                          .arg(variedSentence(random, script, 30), variedSentence(random, script, 8),
                               variedSentence(random, script, 8))
                          .arg(index)
                          .arg(variedSentence(random, script, 5));
    // Varied meetings carry no tasks.
    return meeting;
}

namespace {

// How a record of the varied workspace is laid out by the program that wrote it.
enum class Layout { Compact, Escaped, Pretty, Shuffled };

// A JSON string with every character as a \u escape, or with "\/" for each slash.
void appendString(QByteArray &out, const QString &text, Layout layout)
{
    if (layout != Layout::Escaped) {
        // The string is wrapped in an array so QJsonDocument does the escaping, then the
        // surrounding brackets are cut off.
        QByteArray plain = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        plain = plain.sliced(1, plain.size() - 2);
        // Example: a/b becomes "a/b", and in the Shuffled layout "a\/b", which a JSON reader
        // decodes back to the same slash.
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
    // Only Pretty adds whitespace here: elements indent two spaces per level deeper than their
    // container, and the closing bracket sits at the container's depth.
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
        // An empty array stays [] with no line break, while objects always get the closing text.
        out += (array.isEmpty() ? QByteArray() : closing) + ']';
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        // The shuffle draws from the record's own generator, so a given index always gets the same
        // key order.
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
        // Numbers, booleans and null go through the same wrap-and-strip trick as strings.
        QByteArray scalar = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out += scalar.sliced(1, scalar.size() - 2);
    }
}

QByteArray variedRecord(int index)
{
    std::mt19937 random(quint32(index) * 31u + 7u);
    const unsigned pick = random() % 20;
    // Out of 20 draws: 7 Compact, 5 Escaped, 4 Pretty, 4 Shuffled.
    const Layout layout = pick < 7 ? Layout::Compact : pick < 12 ? Layout::Escaped : pick < 16 ? Layout::Pretty : Layout::Shuffled;
    QJsonObject object = variedMeeting(index).toJson();
    // One record in four gets an extra origin object the meeting itself does not produce.
    if (random() % 4 == 0)
        object.insert(QStringLiteral("origin"), QJsonObject{{QStringLiteral("app"), QStringLiteral("other/1.2")},
                                                           {QStringLiteral("synced"), true}});
    QByteArray record;
    // Depth 1 because writeWorkspace already indents each varied record by two spaces after its
    // line break.
    appendValue(record, object, layout, random, 1);
    return record;
}

} // namespace

qint64 writeWorkspace(const QString &folder, int count, Shape shape)
{
    // A failed mkpath shows up as the open failure just below.
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/meetings.json"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the workspace");
    // Varied files put each record on its own indented line. Typical files have no whitespace
    // between records.
    file.write(shape == Shape::Varied ? "[\n  " : "[");
    for (int i = 0; i < count; ++i) {
        if (i)
            file.write(shape == Shape::Varied ? ",\n  " : ",");
        file.write(shape == Shape::Varied ? variedRecord(i)
                                          : QJsonDocument(generatedMeeting(i).toJson()).toJson(QJsonDocument::Compact));
    }
    file.write(shape == Shape::Varied ? "\n]\n" : "]");
    // On the disk before anything is measured: a gigabyte still being written back would hold
    // up the app's own small writes and be counted as its stalls.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        qFatal("cannot write the workspace");
    // Taken after the flush, so it is the full byte count written.
    return file.size();
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a condition already true returns true even
    // with a zero timeout.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Each pass handles events for at most 5 ms before checking the condition again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spinFor(int ms)
{
    // The condition never holds, so this always runs the full ms and its false result is ignored.
    spinUntil([] { return false; }, ms);
}

QByteArray fileStamp(const QString &path)
{
    struct stat info {};
    // A missing or unreadable file gives an empty stamp, so two failed stats compare equal.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Example: inode:seconds.nanoseconds:size. A write that replaces the file changes the inode,
    // and one in place changes the time or size.
    return QByteArray::number(qulonglong(info.st_ino)) + ':' + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qlonglong(info.st_mtim.tv_nsec)) + ':' + QByteArray::number(qlonglong(info.st_size));
}

} // namespace libraryBench
