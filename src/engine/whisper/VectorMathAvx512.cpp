// The AVX-512 level of VectorMath.h's products; this file alone is compiled with those flags.
#include "VectorMath.h"

#include <immintrin.h>

namespace whisper::vectormath::avx512 {

namespace {

struct Simd {
    using V = __m512;
    static constexpr std::size_t kWidth = 16;
    // 6 x 4 accumulators + 4 vectors of B + 1 broadcast fit the 32 registers.
    static constexpr std::size_t kRows = 6;
    static constexpr std::size_t kCols = 4;

    static V zero() { return _mm512_setzero_ps(); }
    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static V broadcast(float x) { return _mm512_set1_ps(x); }
    static V fma(V a, V b, V acc) { return _mm512_fmadd_ps(a, b, acc); }
};

#include "ProductBody.h"

} // namespace

void multiply(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc)
{
    multiplyBody(m, n, k, alpha, a, lda, b, ldb, c, ldc);
}

} // namespace whisper::vectormath::avx512
