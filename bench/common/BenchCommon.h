#pragma once

// Measurements the benchmarks share: the machine's memory read bandwidth, the
// process's resident and peak memory, and the rate of the dense matrix product. Units: GB/s and
// GFLOP/s in powers of ten (1e9), MB in 2^20 bytes.

#include "common/DType.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace engine {
class ThreadPool;
}

namespace bench {

// Main-memory read bandwidth: all threads of `pool` sum a buffer of `bytes` with the
// widest vector loads the processor has; the best of `repeats` passes. `bytes` 0 means
// four times the last-level cache and at least 1 GiB, so that the cache cannot hold
// it. The buffer adds to the peak memory: call resetPeakRss() afterwards.
double readBandwidthGBps(engine::ThreadPool& pool, std::size_t bytes = 0, int repeats = 5);

// The same measurement, repeated on one buffer that is allocated and first touched
// once: for a figure measured again and again between runs of the code it is the
// reference for. Freeing and refaulting a gigabyte before each run would put the
// system's cost of that (unmapping, page-table and TLB work) on the run measured next
// (on our virtual machines the first decoded token took 30-60 ms instead of 10).
class ReadBandwidthProbe {
public:
    explicit ReadBandwidthProbe(engine::ThreadPool& pool, std::size_t bytes = 0);
    ~ReadBandwidthProbe();
    ReadBandwidthProbe(const ReadBandwidthProbe&) = delete;
    ReadBandwidthProbe& operator=(const ReadBandwidthProbe&) = delete;

    double measureGBps(int repeats = 5) const;

private:
    engine::ThreadPool& m_pool;
    std::size_t m_words = 0;
    std::uint64_t* m_buffer = nullptr;
};

// Peak resident memory of this process (VmHWM of /proc/self/status), 0 if unknown.
double peakRssMb();

// Resident memory of this process now (VmRSS of /proc/self/status), 0 if unknown.
double residentMb();

// Starts the peak-memory count afresh from the current resident memory (Linux
// clear_refs); false if the kernel refused.
bool resetPeakRss();

// Rate of engine::gemm at the best kernel level: Y[m, n] = X[m, k]·W[n, k]ᵀ with random
// weights of `weights` type, best of `repeats` runs after one warm-up.
double gemmGflops(engine::ThreadPool& pool, std::size_t m, std::size_t n, std::size_t k,
                  engine::DType weights = engine::DType::F32, int repeats = 5);

// A child process whose threads keep `count` processors busy with arithmetic, as a
// build beside the app does, from construction to destruction.
class BusyThreads {
public:
    explicit BusyThreads(unsigned count);
    ~BusyThreads();
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    int m_child = -1;
};

// A rate measured quiet and beside busy threads, in alternating passes of one run, so
// that both see the same drift of a shared machine. Each pass first runs `step` for
// half a second, for the engine to settle to the load, then times `steps` calls.
struct LoadComparison {
    std::vector<double> quiet; // calls per second, pass by pass
    std::vector<double> busy;
    double quietMedian() const;
    double busyMedian() const;
    double fraction() const; // the median of each pair's busy ÷ quiet
};
LoadComparison compareUnderLoad(unsigned busyThreads, int pairs, int steps, const std::function<void()>& step);

} // namespace bench
