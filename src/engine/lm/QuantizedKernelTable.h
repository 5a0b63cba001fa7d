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

    // The attention of one position over `length` cached positions of one key-value
    // head, for the `heads` query heads that share it (decoding); keys and values are
    // f16, [length, headDim], and `queries` [heads, headDim]. For each head h, with
    // s_p = scale · queries[h]·keys[p] and m = max_p s_p, writes the share
    //   shares[h · shareStride + {0, 1, 2 + d}] = m, Σ_p exp(s_p − m), Σ_p exp(s_p − m) · values[p, d].
    // `scores` is scratch memory for heads · length floats.
    void (*attendRun)(const float *queries, std::size_t heads, const std::uint16_t *keys, const std::uint16_t *values,
                      std::size_t length, std::size_t headDim, float scale, float *scores, float *shares, std::size_t shareStride);
    // The attention of one head from the shares of its `runs` runs (attendRun), `stride`
    // floats apart from `first`: out[d] = Σ_r w_r · Σ_r[d] / Σ_r w_r · total_r with
    // w_r = exp(m_r − max m); runs whose total is 0 (nothing visible) are left out.
    void (*mergeRuns)(const float *first, std::size_t runs, std::size_t stride, std::size_t headDim, float *out);
    // out[p] = exp(scale · scores[p] − m) for p < length ≥ 1, with m = max_p scale · scores[p]
    // and scale > 0; out may be scores. Stores m in *largest and returns Σ_p out[p].
    float (*exponentials)(const float *scores, std::size_t length, float scale, float *out, float *largest);
    // Y = A·B for float matrices, A [rows, depth] and B [depth, cols], each with its own
    // row stride: the attention of many new positions.
    void (*multiply)(const float *a, std::size_t aStride, const float *b, std::size_t bStride, std::size_t rows,
                     std::size_t depth, std::size_t cols, float *y, std::size_t yStride);
};

// Activations rounded per row and weight group to two signed bytes: with v = x · 127 /
// (the group's largest magnitude), high = round(v) and low = round((v − high) · 128), so
// x ≈ scales[i, g] · (128 · high + low) for c in group g. The integer products of the
// two bytes combine exactly in 32 bits (128 · Σ q·high + Σ q·low). groupSums[i, g] is
// the sum of the rounded group, so that the biases meet the same inputs as the scaled
// values and the rounding error is weighted by the weights themselves.
// The rows come in panels of 16, one row per lane of the kernel's vectors: per panel and
// run of 4 columns, the 4 high bytes of each of the 16 rows, then their 4 low bytes.
// Rows of the last panel past n are zero.
struct Int8Input {
    static constexpr std::size_t kPanelRows = 16;
    std::int8_t *values = nullptr; // [panels, cols / 4, 2, 16, 4]
    float *scales = nullptr;       // [panels, cols / groupSize, 16]
    float *groupSums = nullptr;    // [panels, cols / groupSize, 16]
    std::size_t n = 0;

    static std::size_t panels(std::size_t n) { return (n + kPanelRows - 1) / kPanelRows; }
};

// A block of 16 weight rows unpacked for the integer kernel, in per-thread scratch
// memory aligned to 64 bytes: for every run of 4 columns, 4 bytes (the values 0..15 in
// column order) of each of the 16 rows, then the rows' scales and biases as floats,
// [groups, 16] each. Rows past the matrix have zero values, scales and biases.
struct Int8Layout {
    static constexpr std::size_t kBlockRows = 16;
    // Blocks one call takes: their unpacked values stay in L2 while the inputs pass.
    static constexpr std::size_t kMaxBlocks = 4;

    explicit Int8Layout(const QuantizedMatrix &w)
        : valueBytes(kBlockRows * w.cols), blockBytes(valueBytes + 2 * (w.cols / w.groupSize) * kBlockRows * sizeof(float))
    {
    }
    float *scales(std::byte *block) const { return reinterpret_cast<float *>(block + valueBytes); }
    const float *scales(const std::byte *block) const { return reinterpret_cast<const float *>(block + valueBytes); }
    float *biases(std::byte *block) const { return scales(block) + (blockBytes - valueBytes) / sizeof(float) / 2; }
    const float *biases(const std::byte *block) const
    {
        return scales(block) + (blockBytes - valueBytes) / sizeof(float) / 2;
    }

    std::size_t valueBytes; // a multiple of 512, as cols is a multiple of 32
    std::size_t blockBytes; // a multiple of 64
};

// Activations of a product of a few input rows, rounded to two bytes as Int8Input for
// the integer matrix-vector kernel: per row and run of 128 columns, the 64 even columns
// and then the 64 odd ones (the columns of the low and the high nibbles of 64 packed
// bytes); columns past cols are zero.
struct Int8Vectors {
    std::int8_t *high = nullptr;   // [n, paddedCols]
    std::int8_t *low = nullptr;    // [n, paddedCols]
    float *groupScales = nullptr;  // [n, cols / groupSize]: the rounding step of each group
    float *groupSums = nullptr;    // [n, cols / groupSize]: sums of the rounded groups
    std::size_t n = 0;
    std::size_t paddedCols = 0; // cols rounded up to a multiple of 128

    static std::size_t padded(std::size_t cols) { return (cols + 127) / 128 * 128; }
};

struct Int8KernelTable {
    // Rounds rows [begin, end) of x ([n, cols]) into `out`, begin and end multiples of
    // kPanelRows; rows from out.n on are written as zeros.
    void (*quantizeRows)(const float *x, std::size_t cols, std::size_t groupSize, const Int8Input &out, std::size_t begin,
                         std::size_t end);
    // Y[i, o] for every input row i and o in the blocks [blockBegin, blockEnd) of 16
    // rows, at most kMaxBlocks of them; `scratch` holds that many blocks.
    void (*gemmBlocks)(const QuantizedMatrix &w, const Int8Input &x, float *y, std::size_t blockBegin, std::size_t blockEnd,
                       std::byte *scratch);
    // Rounds rows [begin, end) of x ([n, cols]) into `out` for gemvRows.
    void (*quantizeVectors)(const float *x, std::size_t cols, std::size_t groupSize, const Int8Vectors &out, std::size_t begin,
                            std::size_t end);
    // Y[i, o] for every input row i and o in [oBegin, oEnd), reading the packed weights
    // in place: for the few input rows of decoding, where memory bandwidth is the limit.
    void (*gemvRows)(const QuantizedMatrix &w, const Int8Vectors &x, float *y, std::size_t oBegin, std::size_t oEnd);
    // gate[j] = silu(gate[j]) · up[j] = gate[j] / (1 + e^−gate[j]) · up[j] for j < count.
    void (*gate)(float *gate, const float *up, std::size_t count);
};

// The table of a level; throws lm::Error for a level the processor lacks.
const QuantizedKernelTable &quantizedKernels(engine::KernelLevel level);

const QuantizedKernelTable &portableQuantizedKernels();
const QuantizedKernelTable &avx2QuantizedKernels();
const QuantizedKernelTable &avx512QuantizedKernels();
const Int8KernelTable &vnniInt8Kernels();

} // namespace lm::kernels
