// The AVX-512 level of VectorMath.h's products, exponentiate() and gelu(); this file
// alone is compiled with those flags.
#include "VectorMath.h"

#include <immintrin.h>

#include <cmath>

namespace whisper::vectormath::avx512 {

namespace {

// GCC 12 warns about the placeholder operand inside the unmasked forms of some
// AVX-512 instructions; the zero-masked forms with a full mask are the same
// instructions without it.
constexpr __mmask16 kAll = 0xffff;

// exp(x) as in VectorMathAvx2.cpp: 2^k · exp(r), k = round(x / ln 2), exp(r) by its
// Taylor series to r^7/7!; scalef applies 2^k.
__m512 exp16(__m512 x)
{
    // Same clamp as the AVX2 level, so both levels agree on extreme inputs.
    x = _mm512_maskz_min_ps(kAll, _mm512_maskz_max_ps(kAll, x, _mm512_set1_ps(-87.0f)), _mm512_set1_ps(88.0f));
    // Immediate round-to-nearest with scale 0 gives a whole k: x = 1 gives 1.4427, so k = 1.
    const __m512 k = _mm512_maskz_roundscale_ps(kAll, _mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)),
                                                _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln 2 comes in two parts: 0.693359375 has few significant bits, so k times it is exact, and
    // the next line adds back k · 2.12e-4. For x = 1 this leaves r ≈ 0.30685.
    __m512 r = _mm512_fnmadd_ps(k, _mm512_set1_ps(0.693359375f), x);
    r = _mm512_fnmadd_ps(k, _mm512_set1_ps(-2.12194440e-4f), r);
    // Horner's scheme runs from 1/7! down and ends with the coefficients 1 of r and of the
    // constant term, giving e^0.30685 ≈ 1.3591 in the example.
    __m512 p = _mm512_set1_ps(1.0f / 5040);
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 720));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 120));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 24));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 6));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(0.5f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
    // scalef multiplies by 2^k for whole k, here 1.3591 · 2 ≈ 2.718, with no exponent bits to
    // assemble.
    return _mm512_maskz_scalef_ps(kAll, p, k);
}

// Sixteen lanes halved to four.
__m128 maxToFour(__m512 v)
{
    // Swapping the 256-bit halves and taking the maximum leaves lane i of the low half holding the
    // larger of lanes i and i + 8.
    const __m512 halves = _mm512_maskz_max_ps(kAll, v, _mm512_maskz_shuffle_f32x4(kAll, v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    // Mask 0xff selects all four doubles of the low half, that is its eight floats; the casts only
    // reinterpret bits.
    const __m256 eight = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(halves), 0));
    return _mm_max_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
}

__m128 sumToFour(__m512 v)
{
    const __m512 halves = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(kAll, v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m256 eight = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(halves), 0));
    return _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
}

float horizontalMax(__m512 v)
{
    __m128 four = maxToFour(v);
    // Lanes 2 and 3 fold onto 0 and 1, then lane 1 folds onto lane 0.
    four = _mm_max_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_max_ss(four, _mm_movehdup_ps(four)));
}

float horizontalSum(__m512 v)
{
    __m128 four = sumToFour(v);
    four = _mm_add_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_add_ss(four, _mm_movehdup_ps(four)));
}

// Φ(x)·x with erf from Abramowitz & Stegun 7.1.26, as in VectorMathAvx2.cpp.
__m512 gelu16(__m512 x)
{
    const __m512 z = _mm512_mul_ps(x, _mm512_set1_ps(0.70710678118654752f));
    // The A&S formula holds for z ≥ 0, so it runs on |z| and the sign is put back below.
    const __m512 absZ = _mm512_abs_ps(z);
    const __m512 t = _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_fmadd_ps(_mm512_set1_ps(0.3275911f), absZ, _mm512_set1_ps(1.0f)));
    __m512 poly = _mm512_set1_ps(1.061405429f);
    poly = _mm512_fmadd_ps(poly, t, _mm512_set1_ps(-1.453152027f));
    poly = _mm512_fmadd_ps(poly, t, _mm512_set1_ps(1.421413741f));
    poly = _mm512_fmadd_ps(poly, t, _mm512_set1_ps(-0.284496736f));
    poly = _mm512_fmadd_ps(poly, t, _mm512_set1_ps(0.254829592f));
    poly = _mm512_mul_ps(poly, t);
    // fnmadd yields 1 − poly · exp(−z²); the exponent is never positive, so exp16 stays at most 1.
    const __m512 erfAbs = _mm512_fnmadd_ps(poly, exp16(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_mul_ps(z, z))), _mm512_set1_ps(1.0f));
    const __mmask16 negative = _mm512_cmp_ps_mask(z, _mm512_setzero_ps(), _CMP_LT_OQ);
    // Negative lanes become 0 − erfAbs, which makes erf odd; at x = −10, erf ≈ −1 and GELU ≈ 0.
    const __m512 erf = _mm512_mask_sub_ps(erfAbs, negative, _mm512_setzero_ps(), erfAbs);
    return _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(0.5f), x), _mm512_add_ps(_mm512_set1_ps(1.0f), erf));
}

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
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V gelu(V x) { return gelu16(x); }
};

#include "ProductBody.h"

} // namespace

float exponentiate(float* values, std::size_t n)
{
    const std::size_t whole = n - n % 16;
    // The mask has its low n % 16 bits set. n = 35 gives whole = 32 and mask 0b111 for lanes 32 to
    // 34; a multiple of 16 gives mask 0 and no tail.
    const auto tail = static_cast<__mmask16>((1u << (n % 16)) - 1);
    // The tail enters the maximum first, with its unused lanes at −∞.
    __m512 top16 = _mm512_mask_loadu_ps(_mm512_set1_ps(-INFINITY), tail, values + whole);
    for (std::size_t i = 0; i < whole; i += 16)
        top16 = _mm512_maskz_max_ps(kAll, top16, _mm512_loadu_ps(values + i));
    const __m512 top = _mm512_set1_ps(horizontalMax(top16));

    __m512 sum16 = _mm512_setzero_ps();
    for (std::size_t i = 0; i < whole; i += 16) {
        const __m512 e = exp16(_mm512_sub_ps(_mm512_loadu_ps(values + i), top));
        _mm512_storeu_ps(values + i, e);
        sum16 = _mm512_add_ps(sum16, e);
    }
    if (tail != 0) {
        // Lanes past n load as 0 and become exp(−top), not 0. The masked add keeps them out of the
        // sum, and the masked store leaves memory past n untouched.
        const __m512 e = exp16(_mm512_sub_ps(_mm512_maskz_loadu_ps(tail, values + whole), top));
        _mm512_mask_storeu_ps(values + whole, tail, e);
        sum16 = _mm512_mask_add_ps(sum16, tail, sum16, e);
    }
    return horizontalSum(sum16);
}

void gelu(float* values, std::size_t n)
{
    const std::size_t whole = n - n % 16;
    for (std::size_t i = 0; i < whole; i += 16)
        _mm512_storeu_ps(values + i, gelu16(_mm512_loadu_ps(values + i)));
    // Off lanes compute GELU of 0 and are never stored.
    const auto tail = static_cast<__mmask16>((1u << (n % 16)) - 1);
    if (tail != 0)
        _mm512_mask_storeu_ps(values + whole, tail, gelu16(_mm512_maskz_loadu_ps(tail, values + whole)));
}

void multiply(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc)
{
    multiplyBody(m, n, k, alpha, a, lda, b, ldb, c, ldc);
}

void panelProduct(std::size_t m, std::size_t depth, const float* a, std::size_t lda, const float* panel, float* c,
                  std::size_t ldc, bool accumulate, const float* bias, bool gelu)
{
    panelProductBody(m, depth, a, lda, panel, c, ldc, accumulate, bias, gelu);
}

} // namespace whisper::vectormath::avx512
