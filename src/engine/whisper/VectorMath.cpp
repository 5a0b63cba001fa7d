#include "VectorMath.h"

#include "Error.h"

#include <algorithm>
#include <cmath>

namespace whisper::vectormath {

namespace {

constexpr float kInverseSqrt2 = 0.70710678118654752f;

// AVX-512 processors run the AVX2 bodies: these loops are a small share of the time.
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
    const float top = *std::max_element(values, values + n);
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = std::exp(values[i] - top);
        sum += values[i];
    }
    const float scale = 1.0f / sum;
    for (std::size_t i = 0; i < n; ++i)
        values[i] *= scale;
}

void gelu(float* values, std::size_t n, engine::KernelLevel level)
{
    if (useAvx2(level))
        return avx2::gelu(values, n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = 0.5f * values[i] * (1.0f + std::erf(values[i] * kInverseSqrt2));
}

} // namespace whisper::vectormath
