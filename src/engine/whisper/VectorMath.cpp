/*
 * Each entry point dispatches to one of three implementations of the same maths. It uses the
 * AVX-512 one when the requested level is at least AVX-512 and the processor has it, the AVX2 one
 * for any level but Portable, and otherwise the portable code here. A requested level the
 * processor lacks throws from useAvx2 rather than falling back, AVX-512 included, because the
 * availability check fails there as well.
 */
#include "VectorMath.h"

#include "Error.h"

#include <algorithm>
#include <cmath>

namespace whisper::vectormath {

namespace {

constexpr float kInverseSqrt2 = 0.70710678118654752f;

// Whether a level past the portable one runs (the AVX-512 one is chosen before this).
bool useAvx2(engine::KernelLevel level)
{
    if (!engine::kernelLevelAvailable(level))
        throw Error("This processor cannot run the requested kernels.");
    // Only Portable yields false; AVX-512 has already been tried, so any other level reaching here
    // means AVX2.
    return level != engine::KernelLevel::Portable;
}

float geluOf(float x)
{
    // Φ(x) = (1 + erf(x/√2)) / 2; for x = 1, erf(0.7071) ≈ 0.8427, which gives 0.8413.
    return 0.5f * x * (1.0f + std::erf(x * kInverseSqrt2));
}

// The products' register tiles on the baseline's vectors (GCC's and Clang's vector
// extension, which any target lowers to what it has): four floats, 16 bytes.
struct Simd {
    using V = float __attribute__((vector_size(16)));
    static constexpr std::size_t kWidth = 4;
    // 4 x 2 accumulators + 2 vectors of B + 1 broadcast fit x86-64's 16 baseline registers.
    static constexpr std::size_t kRows = 4;
    static constexpr std::size_t kCols = 2;

    static V zero() { return V{}; }
    static V load(const float* p)
    {
        V v;
        // Copying bytes rather than dereferencing a vector pointer lets a row start at any float
        // address, with no 16-byte alignment needed.
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, V v) { __builtin_memcpy(p, &v, sizeof v); }
    static V broadcast(float x) { return V{x, x, x, x}; }
    static V fma(V a, V b, V acc) { return a * b + acc; }
    static V add(V a, V b) { return a + b; }
    // The standard library has no vector erf, so each lane goes through the scalar formula.
    static V gelu(V x) { return V{geluOf(x[0]), geluOf(x[1]), geluOf(x[2]), geluOf(x[3])}; }
};

#include "ProductBody.h"

} // namespace

float exponentiate(float* values, std::size_t n, engine::KernelLevel level)
{
    if (level >= engine::KernelLevel::Avx512 && engine::kernelLevelAvailable(level))
        return avx512::exponentiate(values, n);
    if (useAvx2(level))
        return avx2::exponentiate(values, n);
    // Subtracting the maximum keeps every exponent at most 0, so nothing overflows: values {1000,
    // 999} become {1, 0.368} with sum 1.368 instead of infinities.
    const float top = *std::max_element(values, values + n);
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = std::exp(values[i] - top);
        sum += values[i];
    }
    return sum;
}

void gelu(float* values, std::size_t n, engine::KernelLevel level)
{
    if (level >= engine::KernelLevel::Avx512 && engine::kernelLevelAvailable(level))
        return avx512::gelu(values, n);
    if (useAvx2(level))
        return avx2::gelu(values, n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = geluOf(values[i]);
}

void multiply(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc, engine::KernelLevel level)
{
    if (level >= engine::KernelLevel::Avx512 && engine::kernelLevelAvailable(level))
        return avx512::multiply(m, n, k, alpha, a, lda, b, ldb, c, ldc);
    if (useAvx2(level))
        return avx2::multiply(m, n, k, alpha, a, lda, b, ldb, c, ldc);
    multiplyBody(m, n, k, alpha, a, lda, b, ldb, c, ldc);
}

void panelProduct(std::size_t m, std::size_t depth, const float* a, std::size_t lda, const float* panel, float* c,
                  std::size_t ldc, bool accumulate, const float* bias, bool gelu, engine::KernelLevel level)
{
    if (level >= engine::KernelLevel::Avx512 && engine::kernelLevelAvailable(level))
        return avx512::panelProduct(m, depth, a, lda, panel, c, ldc, accumulate, bias, gelu);
    if (useAvx2(level))
        return avx2::panelProduct(m, depth, a, lda, panel, c, ldc, accumulate, bias, gelu);
    panelProductBody(m, depth, a, lda, panel, c, ldc, accumulate, bias, gelu);
}

} // namespace whisper::vectormath
