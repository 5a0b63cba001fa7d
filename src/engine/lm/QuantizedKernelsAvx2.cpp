// Quantized kernels for processors with AVX2 and FMA; this file alone is compiled
// with those instruction flags.
#include "QuantizedKernelTable.h"

#include <cstring>
#include <immintrin.h>

namespace lm::kernels {

namespace {

// Supplies the vector operations for the kernel body included below, using 8 floats per __m256
// vector and a wider data type only for loads and unpacking.
struct Simd {
    using V = __m256;
    static constexpr std::size_t kWidth = 8;
    // 4 weight vectors + 8 accumulators + 1 input vector fit the 16 registers.
    static constexpr std::size_t kTokens = 8;
    // 12 accumulators + 2 column vectors + 1 broadcast.
    static constexpr std::size_t kMultiplyRows = 6;
    static constexpr std::size_t kMultiplyVectors = 2;

    static V zero() { return _mm256_setzero_ps(); }
    static V loadF32(const float *p) { return _mm256_loadu_ps(p); }
    // Reads 8 halves (16 bytes) from p, which need not be aligned, and widens them with the F16C
    // conversion.
    static V loadF16(const std::uint16_t *p) { return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))); }
    static void store(float *p, V v) { _mm256_storeu_ps(p, v); }
    static V broadcast(float v) { return _mm256_set1_ps(v); }
    static V fma(V a, V b, V acc) { return _mm256_fmadd_ps(a, b, acc); }
    static V fms(V a, V b, V c) { return _mm256_fmsub_ps(a, b, c); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    // Folds 8 lanes into 4, then 2 with movehl (lanes 2 and 3 move down), then 1 with movehdup
    // (lane 1 moves down), so the maximum ends in lane 0.
    static float reduceMax(V v)
    {
        __m128 half = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        half = _mm_max_ps(half, _mm_movehl_ps(half, half));
        half = _mm_max_ss(half, _mm_movehdup_ps(half));
        return _mm_cvtss_f32(half);
    }
    // e^x to about one unit in the last place for x in [-88, 88] (clamped there; the
    // smallest results flush to zero): x = n·ln 2 + r with |r| ≤ ln 2 / 2, Cephes'
    // polynomial for e^r, then · 2^n through the exponent bits.
    static V exp(V x)
    {
        // The clamp keeps n within [−127, 127]. For example, 88 · log2 e ≈ 126.97 rounds to 127,
        // so n + 127 ≤ 254 is still a normal exponent. At −88, n = −127 gives biased exponent 0,
        // so the scale factor is 0.
        x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-88.0f)), _mm256_set1_ps(88.0f));
        const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                         _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // The two constants sum to ln 2. The first has only 9 significant bits, so n · 0.693359375
        // is exact for |n| ≤ 127 and r loses no bits to cancellation.
        __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
        r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
        // Horner steps over r. The last step forms p · r² + r + 1, which approximates e^r.
        __m256 p = _mm256_set1_ps(1.9875691500e-4f);
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
        p = _mm256_fmadd_ps(_mm256_mul_ps(p, r), r, _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
        // Builds 2^n directly as float bits by placing the biased exponent n + 127 in bits 23 and
        // up. For example, n = 3 gives 130 << 23, which is 8.0f.
        const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
        return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
    }
    // Uses the same folding as reduceMax with additions, so the lanes are summed pairwise rather
    // than in order.
    static float sum(V v)
    {
        __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        half = _mm_add_ps(half, _mm_movehl_ps(half, half));
        half = _mm_add_ss(half, _mm_movehdup_ps(half));
        return _mm_cvtss_f32(half);
    }
    static float f16(std::uint16_t bits) { return _cvtsh_ss(bits); }
    // bf16 holds the top 16 bits of a float, so shifting left by 16 gives the exact value. memcpy
    // reads those bits as a float without breaking aliasing rules.
    static float bf16(std::uint16_t bits)
    {
        const std::uint32_t wide = std::uint32_t(bits) << 16;
        float value;
        std::memcpy(&value, &wide, 4);
        return value;
    }
    // Turns 16 packed bytes into 32 floats. q[0] and q[1] hold the low nibbles of bytes 0–7 and
    // 8–15, and q[2] and q[3] hold their high nibbles. This is the order in which PreparedInput
    // reorders each run of 32 inputs.
    static void unpack32(const std::byte *p, V *q)
    {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i mask = _mm_set1_epi8(0x0F);
        const __m128i low = _mm_and_si128(packed, mask);
        // The 16-bit shift pulls bits of the neighbouring byte into each high nibble's place; the
        // mask clears them.
        const __m128i high = _mm_and_si128(_mm_srli_epi16(packed, 4), mask);
        q[0] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(low));
        q[1] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)));
        q[2] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(high));
        q[3] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)));
    }
};

#include "QuantizedKernelBody.h"

} // namespace

// Returns the table built by the included body from this Simd. It has static storage, so the
// reference stays valid.
const QuantizedKernelTable &avx2QuantizedKernels()
{
    return kTable;
}

} // namespace lm::kernels
