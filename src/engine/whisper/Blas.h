#pragma once

// The encoder's large matrix products through OpenBLAS sgemm.
//
// Threads: the engine's own pool splits each product into blocks and has OpenBLAS
// compute every block on the calling thread, so OpenBLAS's threads never compete with
// the pool's (both would otherwise poll for work on the same cores). Call
// useCallingThread() before a loop of such blocks; product() is then reentrant.
// The benchmark measures the machine's rate with OpenBLAS's own threads instead
// (useThreads).

#include <cstddef>

namespace whisper::blas {

// Sets how many threads OpenBLAS runs: 1 (the calling thread only), or `count`.
void useCallingThread();
void useThreads(unsigned count);

// C [m × n] = alpha · A [m × k] · op(B), with op(B) = B [k × n], or Bᵀ for B [n × k]
// when bTransposed. Row-major with leading dimensions lda, ldb, ldc (in floats).
void product(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
             std::size_t ldb, bool bTransposed, float* c, std::size_t ldc);

} // namespace whisper::blas
