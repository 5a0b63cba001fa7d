// Converts and writes one hour of 48 kHz stereo float audio, in the blocks the call-sound capture
// hands over, through the track writer into a file, on one thread. Reports the speed as a multiple
// of real time; the last line is "track_writer_realtime_multiple=…".

#include "AudioFileWriter.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr double sourceRate = 48'000;
constexpr qint64 blockFrames = 960; // 20 ms, the capture's fragment
constexpr double recordingSeconds = 3'600;

double g_realtimeMultiple = 0;

void trackWriterOneHour(benchmark::State &state)
{
    QTemporaryDir folder;
    // A second of speech-like sound, repeated: two tones and a little noise.
    std::vector<float> second(size_t(sourceRate) * 2);
    unsigned noise = 1;
    for (size_t frame = 0; frame < size_t(sourceRate); ++frame) {
        const double t = double(frame) / sourceRate;
        noise = noise * 1'103'515'245u + 12'345u;
        const float value = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1'800 * t)
                                  + 0.01 * (double(noise >> 16) / 32'768.0 - 1));
        second[2 * frame] = value;
        second[2 * frame + 1] = -value;
    }
    const qint64 totalBlocks = qint64(recordingSeconds * sourceRate) / blockFrames;
    const qint64 blocksPerSecond = qint64(sourceRate) / blockFrames;

    int run = 0;
    for (auto _ : state) {
        AudioFileWriter writer(folder.filePath(QStringLiteral("track_%1.wav").arg(++run)));
        for (qint64 block = 0; block < totalBlocks; ++block) {
            const float *data = second.data() + (block % blocksPerSecond) * blockFrames * 2;
            writer.append(AudioBlock{{sourceRate, 2, SampleType::float32}, data, blockFrames});
        }
        benchmark::DoNotOptimize(writer.frameCount());
    }
    state.SetItemsProcessed(state.iterations() * totalBlocks * blockFrames);
}

} // namespace

BENCHMARK(trackWriterOneHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    class Reporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run> &runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            for (const Run &run : runs) {
                const double seconds = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(run.time_unit);
                if (seconds > 0)
                    g_realtimeMultiple = recordingSeconds / seconds;
            }
        }
    };
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("track_writer_realtime_multiple=%.1f\n", g_realtimeMultiple);
    return 0;
}
