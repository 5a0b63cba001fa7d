#pragma once

// Measurements the engine benchmarks share: the machine's memory read bandwidth, the
// process's peak memory, and the rate of the dense matrix product. Units: GB/s and
// GFLOP/s in powers of ten (1e9), MB in 2^20 bytes.

#include "common/DType.h"

#include <cstddef>

namespace engine {
class ThreadPool;
}

namespace bench {

// Main-memory read bandwidth: all threads of `pool` sum a buffer of `bytes` with the
// widest vector loads the processor has; the best of `repeats` passes. `bytes` 0 means
// four times the last-level cache and at least 1 GiB, so that the cache cannot hold
// it. The buffer adds to the peak memory: call resetPeakRss() afterwards.
double readBandwidthGBps(engine::ThreadPool& pool, std::size_t bytes = 0, int repeats = 5);

// Peak resident memory of this process (VmHWM of /proc/self/status), 0 if unknown.
double peakRssMb();

// Starts the peak-memory count afresh from the current resident memory (Linux
// clear_refs); false if the kernel refused.
bool resetPeakRss();

// Rate of engine::gemm at the best kernel level: Y[m, n] = X[m, k]·W[n, k]ᵀ with random
// weights of `weights` type, best of `repeats` runs after one warm-up.
double gemmGflops(engine::ThreadPool& pool, std::size_t m, std::size_t n, std::size_t k,
                  engine::DType weights = engine::DType::F32, int repeats = 5);

} // namespace bench
