#include "BenchCommon.h"

#include "common/Half.h"
#include "common/Kernels.h"
#include "common/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the compiler from dropping a computation whose result is otherwise unused.
void keep(std::uint64_t value)
{
    asm volatile("" : : "r"(value) : "memory");
}

// Sums words [begin, end) in the widest vectors the processor has, four loads in flight,
// so that the cores' loads are not what limits the measured bandwidth.
__attribute__((target_clones("avx512f", "avx2", "default")))
std::uint64_t sumWords(const std::uint64_t* words, std::size_t begin, std::size_t end)
{
    using Lanes = std::uint64_t __attribute__((vector_size(64)));
    constexpr std::size_t kLaneWords = sizeof(Lanes) / sizeof(std::uint64_t);
    Lanes sums[4] = {};
    std::size_t i = begin;
    for (; i + 4 * kLaneWords <= end; i += 4 * kLaneWords) {
        for (std::size_t k = 0; k < 4; ++k) {
            Lanes loaded;
            std::memcpy(&loaded, words + i + k * kLaneWords, sizeof(Lanes));
            sums[k] += loaded;
        }
    }
    const Lanes all = sums[0] + sums[1] + sums[2] + sums[3];
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < kLaneWords; ++k)
        total += all[k];
    for (; i < end; ++i)
        total += words[i];
    return total;
}

// Size of the largest cache in bytes, from sysfs ("491520K"); 0 if unknown.
std::size_t lastLevelCacheBytes()
{
    std::size_t largest = 0;
    for (int index = 0; index < 8; ++index) {
        std::ifstream file("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size");
        std::size_t size = 0;
        char unit = 0;
        if (!(file >> size))
            continue;
        file >> unit;
        size *= unit == 'K' ? 1024 : unit == 'M' ? 1024 * 1024 : 1;
        largest = std::max(largest, size);
    }
    return largest;
}

} // namespace

ReadBandwidthProbe::ReadBandwidthProbe(engine::ThreadPool& pool, std::size_t bytes)
    : m_pool(pool)
{
    if (bytes == 0)
        bytes = std::max(std::size_t{1} << 30, 4 * lastLevelCacheBytes());
    m_words = bytes / sizeof(std::uint64_t);
    m_buffer = new std::uint64_t[m_words];
    // Each thread first touches the pages it will read, as the kernels' threads do.
    m_pool.parallelFor(m_words, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            m_buffer[i] = i;
    });
}

ReadBandwidthProbe::~ReadBandwidthProbe()
{
    delete[] m_buffer;
}

double ReadBandwidthProbe::measureGBps(int repeats) const
{
    double best = 0.0;
    for (int pass = 0; pass < repeats; ++pass) {
        const auto start = Clock::now();
        // Ranges of 1 MiB: enough for each thread to stream, few enough to share out.
        m_pool.parallelFor(m_words, [&](std::size_t begin, std::size_t end) { keep(sumWords(m_buffer, begin, end)); },
                           (std::size_t{1} << 20) / sizeof(std::uint64_t));
        best = std::max(best, static_cast<double>(m_words * sizeof(std::uint64_t)) / secondsSince(start) / 1e9);
    }
    return best;
}

double readBandwidthGBps(engine::ThreadPool& pool, std::size_t bytes, int repeats)
{
    return ReadBandwidthProbe(pool, bytes).measureGBps(repeats);
}

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in MB; 0 if it is not there.
double statusMb(const char* name)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(name) + ':';
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0; // the kernel reports kB
    }
    return 0.0;
}

} // namespace

double peakRssMb()
{
    return statusMb("VmHWM");
}

double residentMb()
{
    return statusMb("VmRSS");
}

bool resetPeakRss()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    return static_cast<bool>(clearRefs.flush());
}

double gemmGflops(engine::ThreadPool& pool, std::size_t m, std::size_t n, std::size_t k, engine::DType weights,
                  int repeats)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(m * k);
    for (float& value : x)
        value = uniform(random);
    std::vector<float> wF32(weights == engine::DType::F32 ? n * k : 0);
    std::vector<std::uint16_t> wHalf(weights == engine::DType::F32 ? 0 : n * k);
    for (float& value : wF32)
        value = uniform(random);
    for (std::uint16_t& value : wHalf)
        value = weights == engine::DType::F16 ? engine::f32ToF16(uniform(random)) : engine::f32ToBf16(uniform(random));
    const engine::WeightMatrix matrix{weights, wHalf.empty() ? static_cast<const void*>(wF32.data()) : wHalf.data(),
                                      n, k};
    std::vector<float> y(m * n);

    engine::gemm(matrix, x.data(), m, y.data(), pool);
    double best = 0.0;
    for (int run = 0; run < repeats; ++run) {
        const auto start = Clock::now();
        engine::gemm(matrix, x.data(), m, y.data(), pool);
        best = std::max(best, 2.0 * double(m) * double(n) * double(k) / secondsSince(start) / 1e9);
    }
    return best;
}

BusyThreads::BusyThreads(unsigned count)
{
    if (count == 0)
        return;
    // Another process in a session of its own, as a build started from a terminal: the
    // engine tells its own threads from the rest of the machine's, and the scheduler
    // shares the processors between sessions before it shares them between threads.
    m_child = ::fork();
    if (m_child != 0)
        return;
    ::setsid();
    const auto spin = [](std::uint64_t x) {
        for (;;) {
            x ^= (x << 13) ^ (x >> 7) ^ (x << 17);
            keep(x);
        }
    };
    for (unsigned i = 1; i < count; ++i)
        std::thread(spin, i).detach();
    spin(0);
}

BusyThreads::~BusyThreads()
{
    if (m_child <= 0)
        return;
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
}

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

double LoadComparison::quietMedian() const
{
    return median(quiet);
}

double LoadComparison::busyMedian() const
{
    return median(busy);
}

double LoadComparison::fraction() const
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(quiet.size(), busy.size()); ++i)
        ratios.push_back(busy[i] / quiet[i]);
    return median(ratios);
}

LoadComparison compareUnderLoad(unsigned busyThreads, int pairs, int steps, const std::function<void()>& step)
{
    const auto pass = [&] {
        const auto settle = Clock::now();
        while (secondsSince(settle) < 0.5)
            step();
        const auto start = Clock::now();
        for (int i = 0; i < steps; ++i)
            step();
        return double(steps) / secondsSince(start);
    };
    LoadComparison comparison;
    for (int p = 0; p < pairs; ++p) {
        comparison.quiet.push_back(pass());
        {
            BusyThreads busy(busyThreads);
            comparison.busy.push_back(pass());
        }
        std::printf("load pass %d: quiet=%.1f/s busy=%.1f/s fraction=%.2f\n", p + 1, comparison.quiet.back(), comparison.busy.back(),
                    comparison.busy.back() / comparison.quiet.back());
    }
    return comparison;
}

} // namespace bench
