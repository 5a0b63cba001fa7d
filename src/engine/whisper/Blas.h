#pragma once

// The encoder's large matrix products through OpenBLAS sgemm.
//
// Threads: OpenBLAS runs its own threads. Each call first sets their number to the
// pool's thread count, so the two never run at once with more threads than the pool
// was given: the pool's threads wait while OpenBLAS works. Calls from several threads
// at once share OpenBLAS's single thread setting; the engine makes them from one.

#include "common/ThreadPool.h"

#include <cstddef>

namespace whisper::blas {

// C [m × n] = alpha · A [m × k] · op(B), with op(B) = B [k × n], or Bᵀ for B [n × k]
// when bTransposed. Row-major with leading dimensions lda, ldb, ldc (in floats).
void product(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
             std::size_t ldb, bool bTransposed, float* c, std::size_t ldc, engine::ThreadPool& pool);

} // namespace whisper::blas
