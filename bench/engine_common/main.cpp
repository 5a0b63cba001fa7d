// Speed of the shared engine kernels at the shapes the two engines use. Prints the
// machine's read bandwidth and f32 GEMM rate first, then one line per kernel
// (matrix-vector products report their weight stream in GB/s to compare with the
// bandwidth, matrix products GFLOP/s), and the peak memory of the kernel runs last.

#include "BenchCommon.h"

#include "common/Half.h"
#include "common/Kernels.h"
#include "common/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using engine::DType;
using engine::KernelLevel;

// One pool, created on the first call, serves every benchmark and both probes in main, so all of
// them use the same thread count.
engine::ThreadPool& pool()
{
    static engine::ThreadPool threads;
    return threads;
}

// Random weights of one type, kept as raw bytes.
struct RandomMatrix {
    // Holds the values when the type is F32; it stays empty otherwise, and half is filled instead.
    std::vector<float> f32;
    std::vector<std::uint16_t> half;
    // Points into f32 or half, so a copy of a RandomMatrix would still point into the original's
    // storage.
    engine::WeightMatrix matrix;

    RandomMatrix(DType dtype, std::size_t rows, std::size_t cols)
    {
        // A fixed seed gives every type and kernel level the same random sequence on every run.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        if (dtype == DType::F32) {
            f32.resize(rows * cols);
            for (float& value : f32)
                value = uniform(random);
        } else {
            half.resize(rows * cols);
            for (std::uint16_t& value : half)
                value = dtype == DType::F16 ? engine::f32ToF16(uniform(random)) : engine::f32ToBf16(uniform(random));
        }
        // Whichever buffer was filled becomes the matrix data; an empty f32 means the 16-bit
        // values are used.
        matrix = {dtype, f32.empty() ? static_cast<const void*>(half.data()) : f32.data(), rows, cols};
    }
};

std::vector<float> randomVector(std::size_t count)
{
    // The seed differs from the weights' seed 3, so the input does not repeat the weight values.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& value : values)
        value = uniform(random);
    return values;
}

void gemvBenchmark(benchmark::State& state, DType dtype, KernelLevel level, std::size_t rows, std::size_t cols)
{
    const RandomMatrix weights(dtype, rows, cols);
    const std::vector<float> x = randomVector(cols);
    std::vector<float> y(rows);
    for (auto _ : state) {
        engine::gemv(weights.matrix, x.data(), y.data(), pool(), level);
        benchmark::DoNotOptimize(y.data());
    }
    // Only the weight bytes count, so the reported rate can be compared with the read bandwidth
    // printed first. For example, an F16 8960×1536 matrix gives 8960·1536·2 = 27,525,120 bytes per
    // call; x and y are left out.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows * cols * engine::dtypeSize(dtype)));
}

void gemmBenchmark(benchmark::State& state, DType dtype, KernelLevel level, std::size_t n, std::size_t rows,
                   std::size_t cols)
{
    const RandomMatrix weights(dtype, rows, cols);
    const std::vector<float> x = randomVector(n * cols);
    std::vector<float> y(n * rows);
    for (auto _ : state) {
        engine::gemm(weights.matrix, x.data(), n, y.data(), pool(), level);
        benchmark::DoNotOptimize(y.data());
    }
    // Each multiply-add counts as 2 operations, so 1500×3072×768 gives 7.08 GFLOP per call. The
    // iteration-invariant rate multiplies this by the iterations and divides by the elapsed time.
    state.counters["GFLOP/s"] = benchmark::Counter(static_cast<double>(2 * n * rows * cols) * 1e-9,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void dotBenchmark(benchmark::State& state, DType dtype, KernelLevel level)
{
    const std::size_t n = 4096;
    const RandomMatrix a(dtype, 1, n);
    const std::vector<float> b = randomVector(n);
    for (auto _ : state) {
        // The dot kernels read the raw buffers directly, choosing f32 or half by type, and do not
        // use the WeightMatrix.
        float result = dtype == DType::F32 ? engine::dotF32(a.f32.data(), b.data(), n, level)
            : dtype == DType::F16          ? engine::dotF16(a.half.data(), b.data(), n, level)
                                           : engine::dotBf16(a.half.data(), b.data(), n, level);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void parallelForOverhead(benchmark::State& state)
{
    // Only 16 elements per thread, so the time is almost all the pool's dispatch and join cost,
    // not the additions.
    std::vector<float> values(pool().threadCount() * 16);
    for (auto _ : state) {
        pool().parallelFor(values.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                values[i] += 1.0f;
        });
    }
}

void registerBenchmarks()
{
    for (KernelLevel level : {KernelLevel::Portable, KernelLevel::Avx2, KernelLevel::Avx512}) {
        // Levels this processor lacks are skipped, so no benchmark is registered for them.
        if (!engine::kernelLevelAvailable(level))
            continue;
        const std::string suffix = std::string("/") + kernelLevelName(level);
        for (DType dtype : {DType::F32, DType::F16, DType::BF16}) {
            const std::string type(engine::dtypeName(dtype));
            benchmark::RegisterBenchmark(("dot/" + type + suffix).c_str(), dotBenchmark, dtype, level);
            // The language model's MLP projections (1,536 wide, 8,960 inner).
            benchmark::RegisterBenchmark(("gemv_8960x1536/" + type + suffix).c_str(), gemvBenchmark, dtype, level,
                                         8960, 1536)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("gemv_1536x8960/" + type + suffix).c_str(), gemvBenchmark, dtype, level,
                                         1536, 8960)
                ->UseRealTime();
            // The speech encoder's MLP on one 30-second window ("small": 1,500 frames, 768 wide).
            benchmark::RegisterBenchmark(("gemm_1500x3072x768/" + type + suffix).c_str(), gemmBenchmark, dtype, level,
                                         1500, 3072, 768)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("parallel_for_overhead", parallelForOverhead)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Unknown flags stop the program before any measurement.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Both probes run before any benchmark is registered; the bandwidth probe's buffer, at least 1
    // GiB by default, raises the peak memory here.
    std::printf("threads=%u read_bandwidth_gbps=%.1f gemm_f32_gflops=%.1f\n", pool().threadCount(),
                bench::readBandwidthGBps(pool()), bench::gemmGflops(pool(), 1500, 3072, 768));
    // Restarts the peak count so that peak_rss_mb covers only the kernel runs. Its result is
    // ignored: if the kernel refuses, the probe buffer stays in the peak.
    bench::resetPeakRss();
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak_rss_mb=%.0f\n", bench::peakRssMb());
    return 0;
}
