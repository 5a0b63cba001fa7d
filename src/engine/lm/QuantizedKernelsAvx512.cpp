// Quantized kernels for processors with AVX-512F; this file alone is compiled with
// that instruction flag.
#include "QuantizedKernelTable.h"

#include <cstring>
#include <immintrin.h>

namespace lm::kernels {

namespace {

// The masked forms with an all-ones mask: GCC 12 warns about the undefined source
// operand of the unmasked ones.
constexpr __mmask16 kAll = 0xffff;

#include "QuantizedExpAvx512.h"

// Provides the same operations with 16 floats per __m512. exp comes from the exponential included
// above.
struct Simd {
    using V = __m512;
    static constexpr std::size_t kWidth = 16;
    // 2 weight vectors + 16 accumulators + 1 input vector of the 32 registers.
    static constexpr std::size_t kTokens = 16;
    // 24 accumulators + 6 column vectors + 1 broadcast.
    static constexpr std::size_t kMultiplyRows = 4;
    static constexpr std::size_t kMultiplyVectors = 6;

    static V zero() { return _mm512_setzero_ps(); }
    static V loadF32(const float *p) { return _mm512_loadu_ps(p); }
    // Reads 16 halves (32 bytes) from p, which need not be aligned.
    static V loadF16(const std::uint16_t *p) { return _mm512_maskz_cvtph_ps(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))); }
    static void store(float *p, V v) { _mm512_storeu_ps(p, v); }
    static V broadcast(float v) { return _mm512_set1_ps(v); }
    static V fma(V a, V b, V acc) { return _mm512_fmadd_ps(a, b, acc); }
    static V fms(V a, V b, V c) { return _mm512_fmsub_ps(a, b, c); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    // Uses the masked form with every bit of kAll set, so all 16 lanes take the maximum.
    static V max(V a, V b) { return _mm512_maskz_max_ps(kAll, a, b); }
    static float reduceMax(V v)
    {
        // With _MM_SHUFFLE(1, 0, 3, 2), shuffle_f32x4 swaps the two 256-bit halves of v. The max
        // therefore leaves the pairwise maxima of both halves in the low 256 bits.
        const __m512 halves = _mm512_maskz_max_ps(kAll, v, _mm512_maskz_shuffle_f32x4(kAll, v, v, _MM_SHUFFLE(1, 0, 3, 2)));
        // Takes those low 256 bits (the mask covers its 4 doubles) and then folds them as in the
        // 8-lane case down to lane 0.
        const __m256 eight = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(halves), 0));
        __m128 four = _mm_max_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
        four = _mm_max_ps(four, _mm_movehl_ps(four, four));
        four = _mm_max_ss(four, _mm_movehdup_ps(four));
        return _mm_cvtss_f32(four);
    }
    static V exp(V x) { return exponential(x); }
    static float sum(V v)
    {
        // Swaps the 256-bit halves and adds, then folds the low 8 lanes pairwise down to lane 0,
        // in the same way as reduceMax.
        const __m512 halves = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(kAll, v, v, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m256 eight = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(halves), 0));
        __m128 four = _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
        four = _mm_add_ps(four, _mm_movehl_ps(four, four));
        four = _mm_add_ss(four, _mm_movehdup_ps(four));
        return _mm_cvtss_f32(four);
    }
    static float f16(std::uint16_t bits) { return _cvtsh_ss(bits); }
    static float bf16(std::uint16_t bits)
    {
        const std::uint32_t wide = std::uint32_t(bits) << 16;
        float value;
        std::memcpy(&value, &wide, 4);
        return value;
    }
    // Turns 16 packed bytes into 32 floats. q[0] holds the low nibble of each byte, which is the
    // even columns of the reordered run, and q[1] holds the high nibbles, which are the odd
    // columns.
    static void unpack32(const std::byte *p, V *q)
    {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i mask = _mm_set1_epi8(0x0F);
        q[0] = _mm512_maskz_cvtepi32_ps(kAll, _mm512_maskz_cvtepu8_epi32(kAll, _mm_and_si128(packed, mask)));
        q[1] = _mm512_maskz_cvtepi32_ps(kAll, _mm512_maskz_cvtepu8_epi32(kAll, _mm_and_si128(_mm_srli_epi16(packed, 4), mask)));
    }
};

#include "QuantizedKernelBody.h"

} // namespace

// Returns the table built by the included body for the 16-lane Simd.
const QuantizedKernelTable &avx512QuantizedKernels()
{
    return kTable;
}

} // namespace lm::kernels
