#pragma once

// The quantized kernels of one instruction-set level, each in its own translation
// unit compiled with that level's flags; QuantizedMatmul.cpp picks one after checking
// the processor.

#include "QuantizedMatmul.h"

namespace lm::kernels {

// Activations prepared once per product. Within every run of 32 inputs the values
// are reordered as [0, 2, …, 30, 1, 3, …, 31], the order in which the kernels unpack
// the low and high halves of 16 packed bytes; groupSums[i, g] is the sum of group g
// of input row i (it carries the biases).
struct PreparedInput {
    const float *values = nullptr;    // [n, cols], reordered
    const float *groupSums = nullptr; // [n, cols / groupSize]
    std::size_t n = 0;
};

struct QuantizedKernelTable {
    // Y[i, o] for every input row i and o in [oBegin, oEnd); Y rows are w.rows long.
    void (*gemmRows)(const QuantizedMatrix &w, const PreparedInput &x, float *y, std::size_t oBegin, std::size_t oEnd);
};

const QuantizedKernelTable &portableQuantizedKernels();
const QuantizedKernelTable &avx2QuantizedKernels();
const QuantizedKernelTable &avx512QuantizedKernels();

} // namespace lm::kernels
