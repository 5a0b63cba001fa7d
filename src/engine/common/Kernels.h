#pragma once

// Dense kernels shared by the speech and language engines: dot products, matrix times
// vector and matrix times matrix with weights in f32, f16 or bf16 and activations in
// f32. Each exists for several instruction sets, chosen at run time; every level gives
// the same results up to float rounding (sums are reordered, nothing else).
//
// Threads: the functions are reentrant; gemm() and gemv() split their work over the
// given pool and return when it is done.

#include "DType.h"

#include <cstddef>
#include <cstdint>

namespace engine {

class ThreadPool;
struct TensorView;

enum class KernelLevel {
    Portable, // plain C++, any processor
    Avx2,     // AVX2 + FMA + F16C
    Avx512,   // AVX-512F on top of Avx2
    // Avx512 with AVX-512BW and VNNI: the language model's quantized products take
    // 8-bit integer products; dense kernels are those of Avx512.
    Avx512Vnni,
};

// The level both engines run by default: the fastest this processor runs, or the one
// the environment variable QUORVELLA_KERNELS names ("portable", "avx2", "avx512" or
// "avx512vnni"), so that a user can rule the faster paths out. Read once.
KernelLevel bestKernelLevel();
// The level for a QUORVELLA_KERNELS value (null when unset): the named level, but no
// faster than the processor runs; the fastest for an unknown name.
KernelLevel chooseKernelLevel(const char* forced);
bool kernelLevelAvailable(KernelLevel level);
// "portable", "avx2", "avx512" or "avx512vnni", for reports.
const char* kernelLevelName(KernelLevel level);

// A weight matrix stored row-major as [rows, cols]: one row per output, one column
// per input, as linear layers store them. Does not own the data (usually a view into
// a mapped model file; no alignment needed).
struct WeightMatrix {
    DType dtype = DType::F32; // F32, F16 or BF16
    const void* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;

    // The matrix of a 2-D F32, F16 or BF16 tensor; throws engine::Error naming the
    // file and the tensor otherwise.
    static WeightMatrix fromTensor(const TensorView& tensor);
};

// Sums a[i] * b[i] over n values. A level the processor lacks throws engine::Error.
float dotF32(const float* a, const float* b, std::size_t n, KernelLevel level = bestKernelLevel());
// The same with `a` in f16 or bf16 (raw 16-bit patterns).
float dotF16(const std::uint16_t* a, const float* b, std::size_t n, KernelLevel level = bestKernelLevel());
float dotBf16(const std::uint16_t* a, const float* b, std::size_t n, KernelLevel level = bestKernelLevel());

// y = W·x: x holds w.cols values, y receives w.rows values.
void gemv(const WeightMatrix& w, const float* x, float* y, ThreadPool& pool, KernelLevel level = bestKernelLevel());

// Y = X·Wᵀ: X is [n, w.cols] and Y is [n, w.rows], both row-major and contiguous.
// Y must not overlap X or W.
void gemm(const WeightMatrix& w, const float* x, std::size_t n, float* y, ThreadPool& pool,
          KernelLevel level = bestKernelLevel());

} // namespace engine
