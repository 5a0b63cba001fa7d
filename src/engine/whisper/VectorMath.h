#pragma once

// Element-wise functions of the encoder and decoder passes over f32 rows, chosen at
// run time like the shared kernels: AVX2 + FMA where present, plain C++ otherwise.
//
// Accuracy: the portable level calls std::exp and std::erf. The AVX2 level computes
// exp from a degree-7 polynomial after range reduction (within a few float ulps) and
// erf from Abramowitz & Stegun 7.1.26 (absolute error below 1.5e-7), so GELU differs
// from the exact one by less than 1e-7·|x|.
//
// Threads: reentrant; each call runs on the calling thread.

#include "common/Kernels.h"

#include <cstddef>

namespace whisper::vectormath {

// values[i] = exp(values[i] − max) / Σ exp(values[j] − max) over n ≥ 1 values.
void softmax(float* values, std::size_t n, engine::KernelLevel level = engine::bestKernelLevel());

// Exact GELU, x · Φ(x), in place.
void gelu(float* values, std::size_t n, engine::KernelLevel level = engine::bestKernelLevel());

namespace avx2 {
void softmax(float* values, std::size_t n);
void gelu(float* values, std::size_t n);
} // namespace avx2

} // namespace whisper::vectormath
