#pragma once

// Element-wise functions of the encoder and decoder passes over f32 rows, and the
// encoder's matrix products, chosen at run time like the shared kernels:
// AVX-512 or AVX2 + FMA where present, plain C++ otherwise (the
// products on the compiler's 16-byte vectors).
//
// Accuracy: the portable level calls std::exp and std::erf. The AVX2 and AVX-512 levels
// compute exp from a degree-7 polynomial after range reduction (within a few float ulps) and
// erf from Abramowitz & Stegun 7.1.26 (absolute error below 1.5e-7), so GELU differs
// from the exact one by less than 1e-7·|x|.
//
// Threads: reentrant; each call runs on the calling thread.

#include "common/Kernels.h"

#include <cstddef>

namespace whisper::vectormath {

// A softmax without its division over n ≥ 1 values: values[i] = exp(values[i] − max);
// returns the sum.
float exponentiate(float* values, std::size_t n, engine::KernelLevel level = engine::bestKernelLevel());

// Exact GELU, x · Φ(x), in place.
void gelu(float* values, std::size_t n, engine::KernelLevel level = engine::bestKernelLevel());

// C [m × n] = alpha · A [m × k] · B [k × n], row-major with leading dimensions lda, ldb,
// ldc (in floats), k ≥ 1. It packs nothing, so it suits products whose B is small
// enough to stay in cache (one attention head's keys or values): C is computed in
// passes over 64 columns of A and rows of B. Fastest when n is a multiple
// of 64 floats; the columns past the last multiple of the vector width are scalar.
void multiply(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc, engine::KernelLevel level = engine::bestKernelLevel());

// Output columns of one weight panel: a layer's weights [out × in] are laid out for
// panelProduct() as ⌈out / kPanelColumns⌉ panels, each [in × kPanelColumns] row-major, so
// that a product streams each panel's rows in order.
inline constexpr std::size_t kPanelColumns = 64;

// C [m × kPanelColumns] = S + A [m × depth] · P [depth × kPanelColumns], with P rows of one
// panel (kPanelColumns floats apart) and S = C when accumulate, else 0, plus bias
// [kPanelColumns] unless null; then GELU when gelu. Row-major with leading dimensions lda
// and ldc (in floats).
void panelProduct(std::size_t m, std::size_t depth, const float* a, std::size_t lda, const float* panel, float* c,
                  std::size_t ldc, bool accumulate, const float* bias, bool gelu,
                  engine::KernelLevel level = engine::bestKernelLevel());

namespace avx2 {
float exponentiate(float* values, std::size_t n);
void gelu(float* values, std::size_t n);
void multiply(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc);
void panelProduct(std::size_t m, std::size_t depth, const float* a, std::size_t lda, const float* panel, float* c,
                  std::size_t ldc, bool accumulate, const float* bias, bool gelu);
} // namespace avx2

namespace avx512 {
float exponentiate(float* values, std::size_t n);
void gelu(float* values, std::size_t n);
void multiply(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
              std::size_t ldb, float* c, std::size_t ldc);
void panelProduct(std::size_t m, std::size_t depth, const float* a, std::size_t lda, const float* panel, float* c,
                  std::size_t ldc, bool accumulate, const float* bias, bool gelu);
} // namespace avx512

} // namespace whisper::vectormath
