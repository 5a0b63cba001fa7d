// The AVX2 + FMA level of VectorMath.h; this file alone is compiled with those flags.
#include "VectorMath.h"

#include <immintrin.h>

#include <cmath>

namespace whisper::vectormath::avx2 {

namespace {

constexpr float kInverseSqrt2 = 0.70710678118654752f;

// exp(x) = 2^k · exp(r) with k = round(x / ln 2) and |r| ≤ ln 2 / 2; ln 2 is split
// in two (Cody and Waite) so that r keeps its low bits. exp(r) by its Taylor series to
// r^7/7!, whose remainder is below 1e-8 on that interval. Inputs are clamped to
// [−87, 88] so that 2^k stays a normal float; below −87 the result is about 1.6e-38
// instead of a smaller number, which is nothing next to a softmax's largest term of 1.
__m256 exp8(__m256 x)
{
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
    const __m256 k = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(k, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(k, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.0f / 5040);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 720));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 120));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 24));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 6));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(exponent));
}

// Φ(x)·x with erf from Abramowitz & Stegun 7.1.26: erf(z) = 1 − t·P(t)·exp(−z²),
// t = 1 / (1 + p·z) for z ≥ 0, odd in z.
__m256 gelu8(__m256 x)
{
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 z = _mm256_mul_ps(x, _mm256_set1_ps(kInverseSqrt2));
    const __m256 absZ = _mm256_andnot_ps(signMask, z);
    const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), absZ, _mm256_set1_ps(1.0f)));
    __m256 poly = _mm256_set1_ps(1.061405429f);
    poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-1.453152027f));
    poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(1.421413741f));
    poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-0.284496736f));
    poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(0.254829592f));
    poly = _mm256_mul_ps(poly, t);
    const __m256 tail = _mm256_mul_ps(poly, exp8(_mm256_mul_ps(_mm256_xor_ps(absZ, signMask), absZ)));
    const __m256 erfAbs = _mm256_sub_ps(_mm256_set1_ps(1.0f), tail);
    const __m256 erf = _mm256_or_ps(erfAbs, _mm256_and_ps(z, signMask));
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), x), _mm256_add_ps(_mm256_set1_ps(1.0f), erf));
}

float horizontalMax(__m256 v)
{
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    half = _mm_max_ss(half, _mm_movehdup_ps(half));
    return _mm_cvtss_f32(half);
}

float horizontalSum(__m256 v)
{
    __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    half = _mm_add_ss(half, _mm_movehdup_ps(half));
    return _mm_cvtss_f32(half);
}

// The last count < 8 values of a row, the other lanes set to `fill`.
__m256 loadTail(const float* p, std::size_t count, float fill)
{
    alignas(32) float lanes[8];
    for (std::size_t i = 0; i < 8; ++i)
        lanes[i] = i < count ? p[i] : fill;
    return _mm256_load_ps(lanes);
}

void storeTail(float* p, __m256 v, std::size_t count)
{
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, v);
    for (std::size_t i = 0; i < count; ++i)
        p[i] = lanes[i];
}

struct Simd {
    using V = __m256;
    static constexpr std::size_t kWidth = 8;
    // 6 x 2 accumulators + 2 vectors of B + 1 broadcast fit the 16 registers.
    static constexpr std::size_t kRows = 6;
    static constexpr std::size_t kCols = 2;

    static V zero() { return _mm256_setzero_ps(); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V broadcast(float x) { return _mm256_set1_ps(x); }
    static V fma(V a, V b, V acc) { return _mm256_fmadd_ps(a, b, acc); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V gelu(V x) { return gelu8(x); }
};

#include "ProductBody.h"

} // namespace

float exponentiate(float* values, std::size_t n)
{
    const std::size_t whole = n - n % 8, rest = n % 8;
    __m256 top8 = _mm256_set1_ps(-INFINITY);
    for (std::size_t i = 0; i < whole; i += 8)
        top8 = _mm256_max_ps(top8, _mm256_loadu_ps(values + i));
    if (rest != 0)
        top8 = _mm256_max_ps(top8, loadTail(values + whole, rest, -INFINITY));
    const __m256 top = _mm256_set1_ps(horizontalMax(top8));

    __m256 sum8 = _mm256_setzero_ps();
    for (std::size_t i = 0; i < whole; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(values + i), top));
        _mm256_storeu_ps(values + i, e);
        sum8 = _mm256_add_ps(sum8, e);
    }
    float sum = horizontalSum(sum8);
    if (rest != 0) {
        const __m256 e = exp8(_mm256_sub_ps(loadTail(values + whole, rest, 0.0f), top));
        storeTail(values + whole, e, rest);
        for (std::size_t i = 0; i < rest; ++i)
            sum += values[whole + i];
    }
    return sum;
}

void gelu(float* values, std::size_t n)
{
    const std::size_t whole = n - n % 8, rest = n % 8;
    for (std::size_t i = 0; i < whole; i += 8)
        _mm256_storeu_ps(values + i, gelu8(_mm256_loadu_ps(values + i)));
    if (rest != 0)
        storeTail(values + whole, gelu8(loadTail(values + whole, rest, 0.0f)), rest);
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

} // namespace whisper::vectormath::avx2
