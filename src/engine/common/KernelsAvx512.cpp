// Kernels for processors with AVX-512F; this file alone is compiled with the AVX-512
// instruction flags.
#include "Half.h"
#include "KernelTable.h"

#include <immintrin.h>

namespace engine::kernels {

namespace {

// GCC 12 warns about the placeholder operand inside the unmasked forms of some
// AVX-512 conversions; the zero-masked forms with a full mask are the same
// instructions without it.
constexpr __mmask16 kAll = 0xffff;

struct Simd {
    using V = __m512;
    static constexpr std::size_t kWidth = 16;
    // 4 x 6 accumulators + 6 weight vectors + 1 input vector fit the 32 registers.
    static constexpr std::size_t kRows = 4;
    static constexpr std::size_t kCols = 6;

    static V zero() { return _mm512_setzero_ps(); }
    static V loadF32(const float* p) { return _mm512_loadu_ps(p); }
    static V loadF16(const std::uint16_t* p)
    {
        return _mm512_maskz_cvtph_ps(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static V loadBf16(const std::uint16_t* p)
    {
        const __m512i wide = _mm512_maskz_cvtepu16_epi32(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(kAll, wide, 16));
    }
    static float scalarF16(std::uint16_t half) { return _cvtsh_ss(half); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V fma(V a, V b, V acc) { return _mm512_fmadd_ps(a, b, acc); }
    static float sum(V v)
    {
        const __m512 halves = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(kAll, v, v, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m256 eight = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(halves), 0));
        __m128 four = _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
        four = _mm_add_ps(four, _mm_movehl_ps(four, four));
        four = _mm_add_ss(four, _mm_movehdup_ps(four));
        return _mm_cvtss_f32(four);
    }
};

#include "KernelBody.h"

} // namespace

const KernelTable& avx512Kernels()
{
    return kTable;
}

} // namespace engine::kernels
