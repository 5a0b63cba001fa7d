#include "VectorMath.h"

#include "Error.h"

#include <algorithm>
#include <cmath>

namespace whisper::vectormath {

namespace {

constexpr float kInverseSqrt2 = 0.70710678118654752f;

// AVX-512 processors run the AVX2 softmax: the decoder's rows are short, and the
// encoder's attention uses exponentiate().
bool useAvx2(engine::KernelLevel level)
{
    if (!engine::kernelLevelAvailable(level))
        throw Error("This processor cannot run the requested kernels.");
    return level != engine::KernelLevel::Portable;
}

} // namespace

void softmax(float* values, std::size_t n, engine::KernelLevel level)
{
    if (useAvx2(level))
        return avx2::softmax(values, n);
    const float sum = exponentiate(values, n, level);
    const float scale = 1.0f / sum;
    for (std::size_t i = 0; i < n; ++i)
        values[i] *= scale;
}

float exponentiate(float* values, std::size_t n, engine::KernelLevel level)
{
    if (level >= engine::KernelLevel::Avx512 && engine::kernelLevelAvailable(level))
        return avx512::exponentiate(values, n);
    if (useAvx2(level))
        return avx2::exponentiate(values, n);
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
        values[i] = 0.5f * values[i] * (1.0f + std::erf(values[i] * kInverseSqrt2));
}

void multiply(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc, engine::KernelLevel level)
{
    if (level >= engine::KernelLevel::Avx512 && engine::kernelLevelAvailable(level))
        return avx512::multiply(m, n, k, alpha, a, lda, b, ldb, c, ldc);
    if (useAvx2(level))
        return avx2::multiply(m, n, k, alpha, a, lda, b, ldb, c, ldc);
    for (std::size_t i = 0; i < m; ++i) {
        float* row = c + i * ldc;
        std::fill(row, row + n, 0.0f);
        for (std::size_t p = 0; p < k; ++p) {
            const float x = alpha * a[i * lda + p];
            for (std::size_t j = 0; j < n; ++j)
                row[j] += x * b[p * ldb + j];
        }
    }
}

void panelProduct(std::size_t m, std::size_t depth, const float* a, std::size_t lda, const float* panel, float* c,
                  std::size_t ldc, bool accumulate, const float* bias, bool gelu, engine::KernelLevel level)
{
    if (level >= engine::KernelLevel::Avx512 && engine::kernelLevelAvailable(level))
        return avx512::panelProduct(m, depth, a, lda, panel, c, ldc, accumulate, bias, gelu);
    if (useAvx2(level))
        return avx2::panelProduct(m, depth, a, lda, panel, c, ldc, accumulate, bias, gelu);
    for (std::size_t i = 0; i < m; ++i) {
        float* row = c + i * ldc;
        if (!accumulate)
            std::fill(row, row + kPanelColumns, 0.0f);
        if (bias)
            for (std::size_t j = 0; j < kPanelColumns; ++j)
                row[j] += bias[j];
        for (std::size_t p = 0; p < depth; ++p) {
            const float x = a[i * lda + p];
            for (std::size_t j = 0; j < kPanelColumns; ++j)
                row[j] += x * panel[p * kPanelColumns + j];
        }
        if (gelu)
            vectormath::gelu(row, kPanelColumns, level);
    }
}

} // namespace whisper::vectormath
