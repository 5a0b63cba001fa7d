// The cost of one active-speaker sample (taken every 0.7 s during a recording) and of
// one in-call check, on a meeting-application tree of 12,000 elements: the most a walk
// visits. Goals: the first correct speaker within the monitor's first two reads from a fresh
// start, and then a speaker sample under 20 ms, from the in-memory tree and through AT-SPI
// from a real window: the call window test program with about 12,000 elements, its names as
// labels and as text elements (as in a browser-based call), on the X display of DISPLAY or
// on an Xvfb display of its own.
//
// Run it inside a D-Bus session (dbus-run-session). It prints one summary line for the
// in-memory tree, speaker_sample_ms=<median of 50 samples>, and one line per window kind:
// window=<labels|text> cold_reads_to_first_speaker=<reads at the monitor's cadence, from a
// fresh start, until the first correct speaker; -1 when none within 150>
// cold_seconds_to_first_speaker=<the time those reads took> speaker_read_ms=<median of 50
// reads afterwards; -1 when the window could not be read>.

#include "AtspiAccessibility.h"
#include "CallWindow.h"
#include "FakeAccessibility.h"
#include "FakeRunningApps.h"
#include "SpeakerDetection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr qint64 zoomPid = 10;
constexpr int treeSize = 12000;

using Attributes = QList<std::pair<QString, AttributeValue>>;

// A window of sections, each a grid of participant tiles with a name, a mute state and
// a video element, the way a large call's gallery looks. The speaking tile sits in the
// last section and the leave button comes last, so both walks see the whole tree.
ElementPtr meetingTree()
{
    int count = 1; // the application element
    const auto leaf = [&count](Attributes attributes) {
        ++count;
        return std::make_shared<FakeElement>(std::move(attributes));
    };
    ElementList sections;
    for (int s = 0; count < treeSize - 30; ++s) {
        ++count; // the section
        ElementList tiles;
        for (int t = 0; t < 40 && count < treeSize - 30; ++t) {
            ++count; // the tile
            const QString name = QStringLiteral("Participant %1-%2").arg(s).arg(t);
            ElementList parts{
                leaf({{QStringLiteral("AXRole"), QStringLiteral("AXStaticText")}, {QStringLiteral("AXValue"), name}}),
                leaf({{QStringLiteral("AXRole"), QStringLiteral("AXImage")},
                      {QStringLiteral("AXDescription"), QStringLiteral("Microphone muted")}}),
                leaf({{QStringLiteral("AXRole"), QStringLiteral("AXGroup")}, {QStringLiteral("AXDescription"), QStringLiteral("Video")},
                      {QStringLiteral("AXFocused"), false}}),
            };
            tiles.append(std::make_shared<FakeElement>(Attributes{
                {QStringLiteral("AXRole"), QStringLiteral("AXGroup")}, {QStringLiteral("AXTitle"), name},
                {QStringLiteral("AXChildren"), parts}}));
        }
        sections.append(std::make_shared<FakeElement>(Attributes{
            {QStringLiteral("AXRole"), QStringLiteral("AXGroup")}, {QStringLiteral("AXChildren"), tiles}}));
    }
    ElementList tail;
    tail.append(leaf({{QStringLiteral("AXRole"), QStringLiteral("AXGroup")},
                      {QStringLiteral("AXDescription"), QStringLiteral("Bob Stone is speaking")}}));
    while (count < treeSize - 2) // room for the leave button and the toolbar
        tail.append(leaf({{QStringLiteral("AXRole"), QStringLiteral("AXButton")}, {QStringLiteral("AXTitle"), QStringLiteral("Reactions")}}));
    tail.append(leaf({{QStringLiteral("AXRole"), QStringLiteral("AXButton")}, {QStringLiteral("AXTitle"), QStringLiteral("Leave")}}));
    sections.append(std::make_shared<FakeElement>(Attributes{
        {QStringLiteral("AXRole"), QStringLiteral("AXToolbar")}, {QStringLiteral("AXChildren"), tail}}));
    ++count;
    return std::make_shared<FakeElement>(Attributes{
        {QStringLiteral("AXRole"), QStringLiteral("AXApplication")}, {QStringLiteral("AXTitle"), QStringLiteral("zoom.us")},
        {QStringLiteral("AXChildren"), sections}});
}

struct Setup {
    FakeRunningApps apps;
    FakeAccessibility accessibility;
    SpeakerDetection detection{apps, accessibility};
    QStringList roster{QStringLiteral("Ann Lee"), QStringLiteral("Bob Stone")};

    Setup()
    {
        apps.launch({zoomPid, QStringLiteral("zoom"), QStringLiteral("zoom")});
        accessibility.setApplication(zoomPid, meetingTree());
        // The leave button is the 12,000th element: a bigger tree would hide it.
        if (detection.isInCall() != std::optional<bool>(true)
            || detection.currentActiveSpeaker(roster) != std::optional<QString>(QStringLiteral("Bob Stone")))
            throw std::logic_error("the benchmark tree does not have the intended shape");
    }
};

Setup &setup()
{
    static Setup instance;
    return instance;
}

void BM_SpeakerSample(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.detection.currentActiveSpeaker(s.roster));
}
BENCHMARK(BM_SpeakerSample)->Unit(benchmark::kMillisecond);

void BM_InCallCheck(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.detection.isInCall());
}
BENCHMARK(BM_InCallCheck)->Unit(benchmark::kMillisecond);

template <typename Sample>
double medianMilliseconds(Sample sample)
{
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        sample();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

double medianSampleMilliseconds()
{
    Setup &s = setup();
    return medianMilliseconds([&s] { benchmark::DoNotOptimize(s.detection.currentActiveSpeaker(s.roster)); });
}

// An Xvfb display of the benchmark's own, for a machine without one.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY") || !m_folder.isValid())
            return;
        const QString displayFile = m_folder.filePath(QStringLiteral("display"));
        m_server.setStandardOutputFile(displayFile);
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        for (int i = 0; i < 100; ++i) {
            QFile file(displayFile);
            if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
                qputenv("DISPLAY", ":" + file.readAll().trimmed());
                return;
            }
            QThread::msleep(100);
        }
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished();
    }

private:
    QTemporaryDir m_folder;
    QProcess m_server;
};

struct AtspiFigures {
    int coldReads = -1;
    double coldSeconds = -1;
    double readMilliseconds = -1;
};

// One window of the call window test program read through AT-SPI as the speaker monitor reads
// it: from a fresh start at the monitor's cadence until the first correct speaker, then timed.
AtspiFigures atspiFigures(AtspiAccessibility &accessibility, CallWindow::Names names)
{
    constexpr auto monitorPause = std::chrono::milliseconds(700);
    constexpr int maxColdReads = 150;
    AtspiFigures figures;
    CallWindow window(treeSize, names);
    if (!window.waitUntilShown() || !window.waitUntilOnAccessibilityBus())
        return figures;
    FakeRunningApps apps;
    apps.launch({window.pid(), QStringLiteral("zoom"), QStringLiteral("zoom")});
    SpeakerDetection detection(apps, accessibility);
    const QStringList roster{QStringLiteral("Ann Lee"), QStringLiteral("Bob Stone")};
    const auto start = std::chrono::steady_clock::now();
    for (int read = 1; read <= maxColdReads; ++read) {
        if (detection.currentActiveSpeakerAsync(roster).result() == std::optional<QString>(QStringLiteral("Bob Stone"))) {
            figures.coldReads = read;
            figures.coldSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        QThread::msleep(monitorPause.count());
    }
    if (figures.coldReads < 0)
        return figures;
    // Timed on the tree thread, as the reads run there: the hop to it is the scheduler's
    // time, not the read's.
    figures.readMilliseconds = runOnTreeThread(accessibility, [&] {
        return medianMilliseconds([&] { benchmark::DoNotOptimize(detection.currentActiveSpeaker(roster)); });
    }).result();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("speaker_sample_ms=%.3f\n", medianSampleMilliseconds());

    VirtualDisplay display;
    // One for the whole run, as in the application: libatspi cannot start a second time. Each
    // window is a new application to it, read from nothing.
    AtspiAccessibility accessibility;
    runOnTreeThread(accessibility, [&] { accessibility.isTrusted(true); }).waitForFinished();
    for (const auto &[kind, names] : {std::pair{"labels", CallWindow::Names::labels}, std::pair{"text", CallWindow::Names::text}}) {
        const AtspiFigures figures = atspiFigures(accessibility, names);
        std::printf("window=%s cold_reads_to_first_speaker=%d cold_seconds_to_first_speaker=%.1f speaker_read_ms=%.3f\n",
                    kind, figures.coldReads, figures.coldSeconds, figures.readMilliseconds);
        std::fflush(stdout);
    }
    return 0;
}
