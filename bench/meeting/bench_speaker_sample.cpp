// The cost of one active-speaker sample (taken every 0.7 s during a recording) and of
// one in-call check, on a meeting-application tree of 12,000 elements: the most a walk
// visits. Goal: a speaker sample under 20 ms on one core.
//
// The last line is a summary in key=value form: speaker_sample_ms=<median of 50 samples>.

#include "FakeAccessibility.h"
#include "FakeRunningApps.h"
#include "SpeakerDetection.h"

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

double medianSampleMilliseconds()
{
    Setup &s = setup();
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.detection.currentActiveSpeaker(s.roster));
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("speaker_sample_ms=%.3f\n", medianSampleMilliseconds());
    return 0;
}
