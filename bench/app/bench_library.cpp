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
//   library_damaged_save_s=        the longer of two saves, each a title edited until it is in
//                                  the file, after another program cut the file in place to
//                                  half its size and the store told it
//   library_damaged_peak_rss_mb=   the peak resident memory from the cut to the second save
//
// Goal: no step keeps the window's thread for more than 50 ms, the start takes at most 1.5 s
// and the memory stays at most 1.5 times the size of "meetings.json". The stalls of each step
// are printed on standard error.
//
// bench_library [shape=typical|varied] [N ...] measures the given shape and sizes instead.

#include "BenchCommon.h"
#include "LibraryWorkspace.h"
#include "MeetingEditorBackend.h"
#include "MeetingsBackend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

using namespace libraryBench;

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
    if (!spinUntil([&] { return !list->editorMeetingId().isEmpty(); }, 600000))
        qFatal("the library never showed its first meeting again");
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

    // Another program cuts the file in place to half and leaves it so.
    bench::resetPeakRss();
    bool told = false;
    QObject::connect(library.store.get(), &MeetingStore::failed, [&] { told = true; });
    if (::truncate(QFile::encodeName(file).constData(), QFileInfo(file).size() / 2) != 0)
        qFatal("cannot cut the workspace");
    if (!spinUntil([&] { return told; }, 600000))
        qFatal("the cut file was never told");
    double damagedSaveS = 0;
    for (const QUuid &id : {library.store->meetings()[1].id, library.store->meetings()[2].id}) {
        const QByteArray before = fileStamp(file);
        clock.restart();
        library.store->mutate(id, [](Meeting &m) { m.title += QStringLiteral(" after the cut"); });
        if (!spinUntil([&] { return fileStamp(file) != before; }, 600000))
            qFatal("a save after the cut never reached the file");
        damagedSaveS = std::max(damagedSaveS, double(clock.nsecsElapsed()) / 1e9);
        spinFor(1000);
    }
    const double damagedPeakRss = bench::peakRssMb();

    std::fprintf(stderr,
                 "shape=%s meetings=%d file_mb=%.1f start_stall_ms=%.1f open_stall_ms=%.1f key_stall_ms=%.1f "
                 "tag_stall_ms=%.1f summary_stall_ms=%.1f delete_stall_ms=%.1f show_stall_ms=%.1f\n",
                 qPrintable(shape), count, fileMb, startStall, openStall, keyStall, tagStall, summaryStall, deleteStall,
                 showStall);
    const double worst = std::max({openStall, keyStall, tagStall, summaryStall, deleteStall, showStall});
    std::printf("shape=%s meetings=%d library_start_s=%.3f library_edit_stall_ms=%.1f library_rss_mb=%.1f "
                "library_outside_write_rss_mb=%.1f library_damaged_save_s=%.3f library_damaged_peak_rss_mb=%.1f "
                "file_mb=%.1f\n",
                qPrintable(shape), count, startS, worst, rss, outsideRss, damagedSaveS, damagedPeakRss, fileMb);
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
