#pragma once

// The encoder's large matrix products through OpenBLAS sgemm.
//
// Threads: each product runs on OpenBLAS's own threads, as many as the engine's pool
// has (useThreads). Split into blocks on the pool instead, every block would pack its
// panels of A and B again, which costs about as much as the block's arithmetic at the
// encoder's shapes; OpenBLAS shares its packed panels between its threads. Call
// product() from outside the pool's loops: inside one it would compete with the pool's
// threads for the same cores.

#include <cstddef>

namespace whisper::blas {

// Sets how many threads OpenBLAS runs, the calling thread included.
void useThreads(unsigned count);

// C [m × n] = alpha · A [m × k] · op(B) (+ C when accumulate), with op(B) = B [k × n],
// or Bᵀ for B [n × k] when bTransposed. Row-major with leading dimensions lda, ldb, ldc
// (in floats).
void product(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
             std::size_t ldb, bool bTransposed, float* c, std::size_t ldc, bool accumulate = false);

} // namespace whisper::blas
