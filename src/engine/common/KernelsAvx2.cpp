// Kernels for processors with AVX2, FMA and F16C; this file alone is compiled with
// those instruction flags.
#include "Half.h"
#include "KernelTable.h"

#include <immintrin.h>

namespace engine::kernels {

namespace {

struct Simd {
    using V = __m256;
    static constexpr std::size_t kWidth = 8;
    // 4 x 3 accumulators + 3 weight vectors + 1 input vector fit the 16 registers.
    static constexpr std::size_t kRows = 4;
    static constexpr std::size_t kCols = 3;

    static V zero() { return _mm256_setzero_ps(); }
    static V loadF32(const float* p) { return _mm256_loadu_ps(p); }
    static V loadF16(const std::uint16_t* p)
    {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V loadBf16(const std::uint16_t* p)
    {
        const __m256i wide = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return _mm256_castsi256_ps(_mm256_slli_epi32(wide, 16));
    }
    static float scalarF16(std::uint16_t half) { return _cvtsh_ss(half); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V fma(V a, V b, V acc) { return _mm256_fmadd_ps(a, b, acc); }
    static float sum(V v)
    {
        __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        half = _mm_add_ps(half, _mm_movehl_ps(half, half));
        half = _mm_add_ss(half, _mm_movehdup_ps(half));
        return _mm_cvtss_f32(half);
    }
};

#include "KernelBody.h"

} // namespace

const KernelTable& avx2Kernels()
{
    return kTable;
}

} // namespace engine::kernels
