// Speed and memory of the Whisper engine on random f16 weights with the exact shapes of
// "small" and "large-v3-turbo". Per model, in one run:
//   encoder  seconds per 30-s window, and its effective GFLOP/s as a fraction of the GEMM
//            rate measured just before each pass: the median of five such pairs after a
//            warm-up, as a shared machine's speed drifts between minutes
//   decoder  milliseconds per token at 64 tokens of context, and as a multiple of the
//            bandwidth limit: the bytes a step must read (the decoder's weights and the
//            logits' embedding, its biases and norms, every layer's cross-attention keys
//            and values of the window and its self-attention keys and values of the
//            context) ÷ the machine's read bandwidth with all threads, measured just
//            before each pass of 16 steps: the median of eleven such pairs, as a shared
//            machine's speed drifts and our virtual machines stall every half second or
//            so for tens of milliseconds. The figures over all passes follow it.
//   file     real-time factor of a 10-minute file: 20 windows, each with its features,
//            the encoder, the start sequence and kTokensPerWindow decoder steps
// The last lines sum up each model as key=value pairs. Goals: encoder at least 0.85 of
// the GEMM rate, the "small" decoder within 1.2× the bandwidth limit, peak memory at
// most 1.3× the weight files plus the caches.
//
//     bench_engine_whisper [--threads N] [--busy N] [google benchmark flags]
// With --busy N it measures decoder steps only, quiet and beside N threads that keep
// processors busy, in alternating passes, and prints the busy rate as a fraction of the
// quiet one (goal: at least 0.4 with 4 of 8 processors busy).
// The random models are written to the temporary folder and removed afterwards.

#include "BenchCommon.h"
#include "RandomCheckpoint.h"

#include "whisper/Converter.h"
#include "whisper/Decoder.h"
#include "whisper/Encoder.h"
#include "whisper/Model.h"
#include "whisper/ModelRunner.h"

#include "common/Kernels.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kTokensPerWindow = 100;
constexpr int kDecoderContext = 64;
constexpr int kStepsPerPass = 16;
constexpr int kDecoderPasses = 11;
constexpr int kFileWindows = 20; // 10 minutes

struct Shape {
    std::string name;
    whisper::ModelConfig config;
};

std::vector<Shape> shapes()
{
    whisper::ModelConfig small;
    small.melCount = 80;
    small.width = 768;
    small.encoderLayers = 12;
    small.encoderHeads = 12;
    small.encoderFfnWidth = 3072;
    small.decoderLayers = 12;
    small.decoderHeads = 12;
    small.decoderFfnWidth = 3072;
    small.vocabularySize = 51865;

    whisper::ModelConfig turbo = small;
    turbo.melCount = 128;
    turbo.width = 1280;
    turbo.encoderLayers = 32;
    turbo.encoderHeads = 20;
    turbo.encoderFfnWidth = 5120;
    turbo.decoderLayers = 4;
    turbo.decoderHeads = 20;
    turbo.decoderFfnWidth = 5120;
    turbo.vocabularySize = 51866;
    return {{"small", small}, {"large-v3-turbo", turbo}};
}

unsigned g_threads = 0;

engine::ThreadPool& pool()
{
    static engine::ThreadPool threads(g_threads);
    return threads;
}

// One model under test: its files, the loaded model and the run state.
struct Subject {
    fs::path folder;
    std::shared_ptr<const whisper::Model> model;
    std::unique_ptr<whisper::ModelRunner> runner;
    std::vector<float> window; // [mels × 3000]
    // Each encoder pass: the sgemm rate measured just before it, and its seconds.
    std::vector<std::pair<double, double>> encoderPasses;
    double peakRssMb = 0;
    double weightBytes = 0;
    double decoderBytesPerToken = 0;
    // Each decoder pass: the read bandwidth measured just before it (GB/s), and its
    // seconds per step.
    std::vector<std::pair<double, double>> decoderPasses;
};

double decoderBytesPerToken(const whisper::Model& model, std::size_t context);

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The machine's sgemm rate: OpenBLAS on the pool's thread count computing
// Y [m × n] = X [m × k]·Wᵀ with random f32 values.
class SgemmProbe {
public:
    SgemmProbe(std::size_t m, std::size_t n, std::size_t k)
        : m_m(m), m_n(n), m_k(k), m_x(m * k), m_w(n * k), m_y(m * n)
    {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (auto* values : {&m_x, &m_w})
            for (float& value : *values)
                value = uniform(random);
    }

    // GFLOP/s of one product.
    double run()
    {
        const auto threads = static_cast<int>(pool().threadCount());
        if (openblas_get_num_threads() != threads)
            openblas_set_num_threads(threads);
        const auto start = std::chrono::steady_clock::now();
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(m_m), static_cast<blasint>(m_n),
                    static_cast<blasint>(m_k), 1.0f, m_x.data(), static_cast<blasint>(m_k), m_w.data(),
                    static_cast<blasint>(m_k), 0.0f, m_y.data(), static_cast<blasint>(m_n));
        return 2.0 * double(m_m) * double(m_n) * double(m_k) / secondsSince(start) / 1e9;
    }

private:
    std::size_t m_m, m_n, m_k;
    std::vector<float> m_x, m_w, m_y;
};

// The sgemm probe at the shape of a model's largest encoder product.
SgemmProbe sgemmProbe(const whisper::ModelConfig& c)
{
    return SgemmProbe(1500, static_cast<std::size_t>(c.encoderFfnWidth), static_cast<std::size_t>(c.width));
}

// The subject of a shape, created on first use. Creating one releases the others'
// models, so that each model's peak memory counts only itself.
Subject& subject(const Shape& shape)
{
    static std::map<std::string, std::unique_ptr<Subject>> subjects;
    auto& entry = subjects[shape.name];
    if (entry)
        return *entry;
    for (auto& [name, other] : subjects) {
        if (other) {
            other->runner.reset();
            other->model.reset();
        }
    }
    entry = std::make_unique<Subject>();
    Subject& s = *entry;
    const whisper::ModelConfig& c = shape.config;

    s.folder = fs::temp_directory_path() / ("bench-whisper-" + shape.name + "-" + std::to_string(::getpid()));
    RandomCheckpoint{c, engine::DType::F16, 1}.write(s.folder / "hub", syntheticWhisperVocabulary());
    whisper::convertCheckpoint(s.folder / "hub", s.folder / "model");
    fs::remove_all(s.folder / "hub");

    ::malloc_trim(0); // the generator's freed memory would otherwise count as ours
    bench::resetPeakRss();
    s.model = whisper::Model::load(s.folder / "model");
    s.weightBytes = static_cast<double>(s.model->weightBytes());
    s.decoderBytesPerToken = decoderBytesPerToken(*s.model, kDecoderContext + 1);
    s.runner = std::make_unique<whisper::ModelRunner>(*s.model, pool());
    std::vector<float> audio(whisper::kWindowSamples);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.1f * static_cast<float>(std::sin(0.01 * double(i) * (1 + double(i) / 480000)));
    std::size_t frames = 0;
    const std::vector<float> features = s.model->features().compute(audio, whisper::kWindowSamples, pool(), frames);
    s.window.resize(static_cast<std::size_t>(c.melCount) * whisper::kWindowFrames);
    for (std::size_t m = 0; m < static_cast<std::size_t>(c.melCount); ++m)
        std::copy_n(features.begin() + static_cast<std::ptrdiff_t>(m * frames), whisper::kWindowFrames,
                    s.window.begin() + static_cast<std::ptrdiff_t>(m * whisper::kWindowFrames));
    return s;
}

double encoderFlops(const whisper::ModelConfig& c)
{
    const double d = c.width, n = c.audioContext, f = c.encoderFfnWidth;
    const double convolutions = 2.0 * whisper::kWindowFrames * d * c.melCount * 3 + 2.0 * n * d * d * 3;
    const double perLayer = 4 * 2.0 * n * d * d + 2 * 2.0 * n * n * d + 2 * 2.0 * n * d * f;
    return convolutions + c.encoderLayers * perLayer;
}

// Bytes one decoder step at `context` visible positions must read: the weights of
// self-attention, the cross-attention query and output and the feed-forward block of
// every layer with their biases and norms, the cross-attention keys and values of the
// window (f16), the self-attention keys and values of the context (f32), and the
// logits' embedding.
double decoderBytesPerToken(const whisper::Model& model, std::size_t context)
{
    const whisper::ModelConfig& c = model.config();
    double bytes = 0;
    const auto matrixBytes = [](const engine::WeightMatrix& w) { return double(w.rows * w.cols * engine::dtypeSize(w.dtype)); };
    const auto normBytes = [](const whisper::LayerNorm& norm) { return double((norm.weight.size() + norm.bias.size()) * sizeof(float)); };
    for (const auto& layer : model.decoder().layers) {
        for (const auto* linear : {&layer.selfAttention.query, &layer.selfAttention.key, &layer.selfAttention.value,
                                   &layer.selfAttention.out, &layer.crossAttention.query, &layer.crossAttention.out, &layer.fc1,
                                   &layer.fc2})
            bytes += matrixBytes(linear->weight) + double(linear->bias.size() * sizeof(float));
        bytes += normBytes(layer.selfAttentionNorm) + normBytes(layer.crossAttentionNorm) + normBytes(layer.mlpNorm);
        bytes += 2.0 * c.audioContext * c.width * sizeof(std::uint16_t) + 2.0 * double(context) * c.width * sizeof(float);
    }
    return bytes + normBytes(model.decoder().finalNorm) + matrixBytes(model.decoder().tokenEmbedding);
}

const std::vector<int> kStart = {50258, 50259, 50359};

void encoder(benchmark::State& state, const Shape& shape)
{
    Subject& s = subject(shape);
    {
        whisper::Encoder encoder(*s.model);
        SgemmProbe sgemm = sgemmProbe(shape.config);
        encoder.encode(s.window, pool()); // warm-up, as for the sgemm rate
        sgemm.run();
        for (auto _ : state) {
            state.PauseTiming();
            const double rate = sgemm.run();
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(encoder.encode(s.window, pool()).data());
            s.encoderPasses.emplace_back(rate, secondsSince(start));
        }
    }
    // The probe's buffers are no part of the model's peak memory.
    ::malloc_trim(0);
    bench::resetPeakRss();
}

// Sets the subject's window and feeds kDecoderContext tokens; returns the token each
// measured step feeds after rewinding to them.
int fillDecoderContext(Subject& s)
{
    s.runner->setWindow(s.window);
    std::vector<int> context(kDecoderContext, 50364 + 10);
    std::copy(kStart.begin(), kStart.end(), context.begin());
    s.runner->feed(context);
    return 50364 + 20;
}

void decoderStep(benchmark::State& state, const Shape& shape)
{
    Subject& s = subject(shape);
    const int token = fillDecoderContext(s);
    {
        bench::ReadBandwidthProbe probe(pool());
        s.runner->rewind(kDecoderContext); // warm-up, after the probe has faulted its buffer in
        s.runner->feed(std::span(&token, 1));
        for (auto _ : state) {
            state.PauseTiming();
            const double bandwidth = probe.measureGBps();
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            for (int step = 0; step < kStepsPerPass; ++step) {
                s.runner->rewind(kDecoderContext);
                benchmark::DoNotOptimize(s.runner->feed(std::span(&token, 1)).data());
            }
            s.decoderPasses.emplace_back(bandwidth, secondsSince(start) / kStepsPerPass);
        }
    }
    ::malloc_trim(0); // the bandwidth buffer is no part of the model's peak memory
    bench::resetPeakRss();
}

void tenMinuteFile(benchmark::State& state, const Shape& shape)
{
    Subject& s = subject(shape);
    std::vector<float> audio(whisper::kWindowSamples);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.1f * static_cast<float>(std::sin(0.013 * double(i)));
    for (auto _ : state) {
        for (int w = 0; w < kFileWindows; ++w) {
            std::size_t frames = 0;
            const std::vector<float> features = s.model->features().compute(audio, whisper::kWindowSamples, pool(), frames);
            for (std::size_t m = 0; m < static_cast<std::size_t>(shape.config.melCount); ++m)
                std::copy_n(features.begin() + static_cast<std::ptrdiff_t>(m * frames), whisper::kWindowFrames,
                            s.window.begin() + static_cast<std::ptrdiff_t>(m * whisper::kWindowFrames));
            s.runner->setWindow(s.window);
            s.runner->feed(kStart);
            int token = 50364;
            for (int t = 0; t < kTokensPerWindow; ++t) {
                const auto logits = s.runner->feed(std::span(&token, 1));
                token = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
            }
        }
    }
    // The model's last benchmark: its peak memory since it was loaded.
    s.peakRssMb = bench::peakRssMb();
}

// Collects each benchmark's time per iteration for the summary, the best of its repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> secondsPerIteration;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const auto [it, added] = secondsPerIteration.try_emplace(run.run_name.function_name, seconds);
            if (!added)
                it->second = std::min(it->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args = {argv[0]};
    unsigned busyThreads = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            const char* value = argv[++i];
            std::from_chars(value, value + std::strlen(value), g_threads);
        } else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc) {
            const char* value = argv[++i];
            std::from_chars(value, value + std::strlen(value), busyThreads);
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    std::printf("threads=%u kernels=%s\n", pool().threadCount(), engine::kernelLevelName(engine::bestKernelLevel()));

    const std::vector<Shape> all = shapes();
    if (busyThreads > 0) {
        for (const Shape& shape : all) {
            Subject& s = subject(shape);
            const int token = fillDecoderContext(s);
            const auto comparison = bench::compareUnderLoad(busyThreads, 7, 64, [&] {
                s.runner->rewind(kDecoderContext);
                s.runner->feed(std::span(&token, 1));
            });
            std::printf("model=%s busy_threads=%u quiet_decoder_ms=%.2f busy_decoder_ms=%.2f busy_fraction=%.2f\n", shape.name.c_str(),
                        busyThreads, 1e3 / comparison.quietMedian(), 1e3 / comparison.busyMedian(), comparison.fraction());
            s.runner.reset();
            s.model.reset();
            std::error_code ignored;
            fs::remove_all(s.folder, ignored);
        }
        return 0;
    }
    for (const Shape& shape : all) {
        benchmark::RegisterBenchmark(("encoder/" + shape.name).c_str(), encoder, shape)->Unit(benchmark::kSecond)->Iterations(5)->UseRealTime();
        benchmark::RegisterBenchmark(("decoder_pass/" + shape.name).c_str(), decoderStep, shape)->Unit(benchmark::kMillisecond)->Iterations(kDecoderPasses)->UseRealTime();
        benchmark::RegisterBenchmark(("ten_minute_file/" + shape.name).c_str(), tenMinuteFile, shape)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const Shape& shape : all) {
        Subject& s = subject(shape);
        const auto timeOf = [&](const std::string& name) {
            const auto it = reporter.secondsPerIteration.find(name + "/" + shape.name);
            return it == reporter.secondsPerIteration.end() ? 0.0 : it->second;
        };
        // The median pass, by its fraction of the sgemm rate measured next to it.
        auto passes = s.encoderPasses;
        const auto fractionOf = [&](const std::pair<double, double>& pass) {
            return encoderFlops(shape.config) / pass.second / 1e9 / pass.first;
        };
        std::sort(passes.begin(), passes.end(), [&](const auto& a, const auto& b) { return fractionOf(a) < fractionOf(b); });
        const std::pair<double, double> median = passes.empty() ? std::pair(0.0, 0.0) : passes[passes.size() / 2];
        const double encoderSeconds = median.second;
        // The median decoder pass, by its multiple of the bandwidth limit, and all passes together.
        const auto multipleOf = [&](const std::pair<double, double>& pass) {
            return pass.second / (s.decoderBytesPerToken / (pass.first * 1e9));
        };
        auto steps = s.decoderPasses;
        std::sort(steps.begin(), steps.end(), [&](const auto& a, const auto& b) { return multipleOf(a) < multipleOf(b); });
        const std::pair<double, double> step = steps.empty() ? std::pair(0.0, 0.0) : steps[steps.size() / 2];
        double allStepSeconds = 0, allBandwidth = 0;
        for (const auto& [bandwidth, seconds] : steps) {
            allStepSeconds += seconds / double(steps.size());
            allBandwidth += bandwidth / double(steps.size());
        }
        const double fileSeconds = timeOf("ten_minute_file");
        const double encoderGflops = encoderSeconds > 0 ? encoderFlops(shape.config) / encoderSeconds / 1e9 : 0;
        // Weights plus the run state: the decoder's self-attention cache (f32), its
        // per-head cross-attention cache (f16) with the f32 rows it is made from, and
        // the encoder's buffers (unrolled convolution input, the 3000-frame first
        // convolution, seven [1500 × width] buffers, the feed-forward block, one
        // head's attention scores).
        const auto& c = shape.config;
        const double n = c.audioContext, d = c.width, layers = c.decoderLayers;
        const double caches = 4 * 2 * layers * c.textContext * d + 2 * 2 * layers * n * d + 4 * 2 * n * d
            + 4 * (3 * n * d + 2 * n * d + 7 * n * d + n * c.encoderFfnWidth + n * n);
        const double budgetMb = 1.3 * (s.weightBytes + caches) / (1 << 20);
        std::printf("model=%s encoder_seconds=%.3f encoder_gflops=%.1f sgemm_gflops=%.1f encoder_sgemm_fraction=%.2f "
                    "decoder_mb_per_step=%.0f read_bandwidth_gbps=%.1f decoder_ms=%.2f decoder_bandwidth_multiple=%.2f "
                    "decoder_ms_all_passes=%.2f decoder_bandwidth_multiple_all_passes=%.2f rtf=%.4f peak_rss_mb=%.0f rss_budget_mb=%.0f\n",
                    shape.name.c_str(), encoderSeconds, encoderGflops, median.first, median.first > 0 ? encoderGflops / median.first : 0.0,
                    s.decoderBytesPerToken / (1 << 20), step.first, step.second * 1e3, steps.empty() ? 0.0 : multipleOf(step),
                    allStepSeconds * 1e3, allBandwidth > 0 ? multipleOf({allBandwidth, allStepSeconds}) : 0.0, fileSeconds / 600.0,
                    s.peakRssMb, budgetMb);
        std::error_code ignored;
        fs::remove_all(s.folder, ignored);
    }
    return 0;
}
