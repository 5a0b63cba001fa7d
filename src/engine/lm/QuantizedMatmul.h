#pragma once

// Matrix products with MLX affine-quantized weights.
//
// Layout (MLX "affine" mode, 4 bits): a weight matrix of [rows, cols] is stored as
//   weight  U32  [rows, cols / 8]          8 values per word, value j of a word in bits 4j..4j+3
//   scales  F16/BF16/F32 [rows, cols / groupSize]
//   biases  same type and shape as scales
// and value (r, c) = scales[r, c / groupSize] * q(r, c) + biases[r, c / groupSize].
//
// Threads: the functions are reentrant; quantizedGemm() splits its work over the pool.

#include "common/DType.h"
#include "common/Kernels.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {
class ThreadPool;
struct PrefetchPlan;
struct TensorView;
} // namespace engine

namespace lm {

struct QuantizedMatrix {
    const std::byte *packed = nullptr; // U32 words, not necessarily aligned
    const std::byte *scales = nullptr;
    const std::byte *biases = nullptr;
    engine::DType scaleType = engine::DType::F16; // F16, BF16 or F32
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::size_t groupSize = 64; // 32, 64 or 128

    static constexpr std::size_t bits = 4;

    // Checks the three tensors against each other (dtypes, shapes, group size) and
    // throws lm::Error naming the tensor that does not fit.
    static QuantizedMatrix fromTensors(const engine::TensorView &weight, const engine::TensorView &scales,
                                       const engine::TensorView &biases, std::size_t groupSize);

    float scale(std::size_t row, std::size_t group) const;
    float bias(std::size_t row, std::size_t group) const;
    // The 4-bit value (0..15) at (row, col).
    std::uint32_t quant(std::size_t row, std::size_t col) const;
    // One row as floats; `out` holds cols values.
    void dequantizeRow(std::size_t row, float *out) const;
};

// Y = X·Wᵀ: X is [n, w.cols], Y is [n, w.rows], both row-major; n = 1 is a
// matrix-vector product. A level the processor lacks throws lm::Error.
// With quantizedGemmUsesInt8(level), each value of X is rounded to a multiple of
// 1/(127·128) of the largest magnitude of its row and weight group (an error of at
// most 1/32512 of it), carried as two signed bytes whose products with the weights
// run as 8-bit integer products; otherwise the products are in float.
void quantizedGemm(const QuantizedMatrix &w, const float *x, std::size_t n, float *y, engine::ThreadPool &pool,
                   engine::KernelLevel level = engine::bestKernelLevel());

struct QuantizedProduct {
    const QuantizedMatrix *w = nullptr;
    float *y = nullptr; // [n, w->rows]
};

// Y = X·Wᵀ for each of several matrices that read the same X, as quantizedGemm() does
// for each, but with X prepared once and, for the float path, one parallel loop over
// all their rows. The matrices need the same cols and group size (lm::Error otherwise).
void quantizedGemmShared(std::span<const QuantizedProduct> products, const float *x, std::size_t n, engine::ThreadPool &pool,
                         engine::KernelLevel level = engine::bestKernelLevel());

// gateOut = silu(X·Gateᵀ) ⊙ (X·Upᵀ), with silu(g) = g / (1 + e^−g), for the gate and up
// projections of a SwiGLU MLP (the same shape and group size, lm::Error otherwise);
// upOut is scratch. gateOut and upOut are [n, gate.rows]. The products are those of
// quantizedGemmShared(); on the integer matrix-vector path each block of rows takes the
// activation as soon as both its products are done, in the same parallel loop.
void quantizedGatedGemm(const QuantizedMatrix &gate, const QuantizedMatrix &up, const float *x, std::size_t n, float *gateOut,
                        float *upOut, engine::ThreadPool &pool, engine::KernelLevel level = engine::bestKernelLevel());

// What the parallel loop of quantizedGemmShared() over these matrices, or of
// quantizedGatedGemm(), reads for n input rows, for ThreadPool::prefetchAfterNextLoop();
// empty where they run one loop per matrix.
engine::PrefetchPlan sharedGemmReads(std::span<const QuantizedMatrix *const> matrices, std::size_t n,
                                     engine::KernelLevel level = engine::bestKernelLevel());
engine::PrefetchPlan gatedGemmReads(const QuantizedMatrix &gate, const QuantizedMatrix &up, std::size_t n,
                                    engine::KernelLevel level = engine::bestKernelLevel());

// Whether quantizedGemm() takes the integer path: the Avx512Vnni level, where one
// instruction adds four byte products per lane.
bool quantizedGemmUsesInt8(engine::KernelLevel level = engine::bestKernelLevel());

} // namespace lm
