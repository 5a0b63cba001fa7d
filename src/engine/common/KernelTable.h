#pragma once

// The kernels of one instruction-set level. Each level lives in its own translation
// unit, compiled with that level's instruction flags; Kernels.cpp picks a table only
// after checking the processor.

#include "Kernels.h"

namespace engine::kernels {

struct KernelTable {
    float (*dotF32)(const float* a, const float* b, std::size_t n);
    float (*dotF16)(const std::uint16_t* a, const float* b, std::size_t n);
    float (*dotBf16)(const std::uint16_t* a, const float* b, std::size_t n);
    // Y[i, o] = X[i, :]·W[o, :] for i in [xBegin, xEnd) and o in [oBegin, oEnd); X rows
    // are w.cols long, Y rows w.rows long.
    void (*gemmBlock)(const WeightMatrix& w, const float* x, std::size_t xBegin, std::size_t xEnd, float* y,
                      std::size_t oBegin, std::size_t oEnd);
};

const KernelTable& portableKernels();
const KernelTable& avx2Kernels();
const KernelTable& avx512Kernels();

} // namespace engine::kernels
