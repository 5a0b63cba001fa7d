#include "QuantizedMatmul.h"

#include "Error.h"
#include "QuantizedKernelTable.h"

#include "common/Half.h"
#include "common/Safetensors.h"
#include "common/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace lm {

namespace {

float readScalar(const std::byte *base, std::size_t index, engine::DType type)
{
    if (type == engine::DType::F32) {
        float value;
        std::memcpy(&value, base + index * 4, 4);
        return value;
    }
    std::uint16_t bits;
    std::memcpy(&bits, base + index * 2, 2);
    return type == engine::DType::BF16 ? engine::bf16ToF32(bits) : engine::f16ToF32(bits);
}

// `bytes` of `memory`, from a 64-byte boundary on.
std::byte *alignedScratch(std::vector<std::byte> &memory, std::size_t bytes)
{
    constexpr std::size_t alignment = 64;
    memory.resize(bytes + alignment);
    const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
    return memory.data() + (alignment - address % alignment) % alignment;
}

// X·Wᵀ for each product through activations in two bytes, prepared once for all of
// them, in items of up to Int8Layout::kMaxBlocks blocks of 16 weight rows; each thread
// unpacks its blocks once and runs every input row past them. The items of all the
// matrices make one loop, so that the threads meet once.
void int8Gemm(std::span<const QuantizedProduct> products, const float *x, std::size_t n, engine::ThreadPool &pool)
{
    const auto &kernels = kernels::vnniInt8Kernels();
    const std::size_t cols = products[0].w->cols;
    const std::size_t groupSize = products[0].w->groupSize;
    const std::size_t panels = kernels::Int8Input::panels(n);
    const std::size_t paddedRows = panels * kernels::Int8Input::kPanelRows;
    // The kernel loads whole cache lines of the panels.
    const std::size_t valueBytes = 2 * paddedRows * cols; // a multiple of 64, as cols is of 32
    const std::size_t scaleBytes = paddedRows * (cols / groupSize) * sizeof(float);
    thread_local std::vector<std::byte> inputMemory;
    std::byte *memory = alignedScratch(inputMemory, valueBytes + 2 * scaleBytes);
    const kernels::Int8Input input{reinterpret_cast<std::int8_t *>(memory), reinterpret_cast<float *>(memory + valueBytes),
                                   reinterpret_cast<float *>(memory + valueBytes + scaleBytes), n};
    // By whole panels: the rows of a panel share cache lines.
    pool.parallelFor(panels, [&](std::size_t begin, std::size_t end) {
        kernels.quantizeRows(x, cols, groupSize, input, begin * kernels::Int8Input::kPanelRows,
                             end * kernels::Int8Input::kPanelRows);
    });

    struct Items {
        std::size_t first = 0; // in the loop
        std::size_t blocks = 0;
        std::size_t blocksPerItem = 0;
    };
    std::vector<Items> matrices;
    std::size_t items = 0;
    std::size_t scratchBytes = 0;
    for (const auto &product : products) {
        // Two items per thread at least, so that a slow thread can be made up for.
        const std::size_t blocks = (product.w->rows + kernels::Int8Layout::kBlockRows - 1) / kernels::Int8Layout::kBlockRows;
        const std::size_t blocksPerItem = std::clamp<std::size_t>(blocks / (2 * pool.threadCount()), 1, kernels::Int8Layout::kMaxBlocks);
        matrices.push_back({items, blocks, blocksPerItem});
        items += (blocks + blocksPerItem - 1) / blocksPerItem;
        scratchBytes = std::max(scratchBytes, blocksPerItem * kernels::Int8Layout(*product.w).blockBytes);
    }
    pool.parallelFor(items, [&](std::size_t begin, std::size_t end) {
        thread_local std::vector<std::byte> scratch;
        std::byte *aligned = alignedScratch(scratch, scratchBytes);
        for (std::size_t item = begin; item < end; ++item) {
            std::size_t k = matrices.size() - 1;
            while (item < matrices[k].first)
                --k;
            const Items &m = matrices[k];
            const std::size_t block = (item - m.first) * m.blocksPerItem;
            kernels.gemmBlocks(*products[k].w, input, products[k].y, block, std::min(m.blocks, block + m.blocksPerItem), aligned);
        }
    });
}

// Rows of both matrices per work item of the gated matrix-vector loop.
constexpr std::size_t kGatedBlockRows = 16;

// Rows per work item of the one loop over several products' rows (forRowBlocks).
std::size_t rowBlockSize(std::size_t n, engine::KernelLevel level)
{
    return quantizedGemmUsesInt8(level) || n < 16 ? 16 : 64;
}

// Adds what a loop reads of w, in items of blockRows rows numbered from firstItem.
void addRowBlockReads(engine::PrefetchPlan &plan, const QuantizedMatrix &w, std::size_t firstItem, std::size_t blockRows)
{
    const std::size_t items = (w.rows + blockRows - 1) / blockRows;
    const std::size_t groupBytes = blockRows * (w.cols / w.groupSize) * engine::dtypeSize(w.scaleType);
    plan.add(w.packed, firstItem, firstItem + items, blockRows * w.cols * QuantizedMatrix::bits / 8);
    plan.add(w.scales, firstItem, firstItem + items, groupBytes);
    plan.add(w.biases, firstItem, firstItem + items, groupBytes);
}

// Runs fn(matrix, y, rowBegin, rowEnd) over the rows of every product in blocks of
// `blockRows`: enough blocks for every thread to stay busy, each large enough to amortize
// the hand-out and, for many input rows, their trips through L2. The blocks of all
// matrices make one loop, so that the threads meet once; small products run here.
template <typename Fn>
void forRowBlocks(std::span<const QuantizedProduct> products, std::size_t n, std::size_t blockRows, engine::ThreadPool &pool,
                  Fn &&fn)
{
    constexpr std::size_t minParallelWork = 1 << 16; // multiply-adds
    std::size_t rows = 0;
    for (const auto &product : products)
        rows += product.w->rows;
    if (rows * products[0].w->cols * n < minParallelWork) {
        for (const auto &product : products)
            fn(*product.w, product.y, 0, product.w->rows);
        return;
    }
    std::vector<std::size_t> firstBlock(products.size() + 1, 0); // of each matrix in the loop
    for (std::size_t k = 0; k < products.size(); ++k)
        firstBlock[k + 1] = firstBlock[k] + (products[k].w->rows + blockRows - 1) / blockRows;
    pool.parallelFor(firstBlock.back(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = 0; k < products.size(); ++k) {
            const std::size_t from = std::max(begin, firstBlock[k]);
            const std::size_t to = std::min(end, firstBlock[k + 1]);
            if (from >= to)
                continue;
            const QuantizedMatrix &w = *products[k].w;
            fn(w, products[k].y, (from - firstBlock[k]) * blockRows, std::min(w.rows, (to - firstBlock[k]) * blockRows));
        }
    });
}

// Fewer input rows than this take the integer matrix-vector kernel, which reads the
// packed weights in place; more share each unpacked block of weights.
constexpr std::size_t kMinRowsForBlocks = 8;

// The activations of a few input rows in two bytes for the integer matrix-vector kernel,
// in buffers of this thread that stay valid until its next call.
kernels::Int8Vectors int8Vectors(const float *x, std::size_t n, std::size_t cols, std::size_t groupSize)
{
    const std::size_t padded = kernels::Int8Vectors::padded(cols);
    thread_local std::vector<std::int8_t> high;
    thread_local std::vector<std::int8_t> low;
    thread_local std::vector<float> groupScales;
    thread_local std::vector<float> sums;
    high.resize(n * padded);
    low.resize(n * padded);
    groupScales.resize(n * (cols / groupSize));
    sums.resize(n * (cols / groupSize));
    const kernels::Int8Vectors input{high.data(), low.data(), groupScales.data(), sums.data(), n, padded};
    kernels::vnniInt8Kernels().quantizeVectors(x, cols, groupSize, input, 0, n);
    return input;
}

// X·Wᵀ for a few input rows through activations in two bytes, prepared once for all products.
void int8Gemv(std::span<const QuantizedProduct> products, const float *x, std::size_t n, engine::ThreadPool &pool)
{
    const QuantizedMatrix &first = *products[0].w;
    const kernels::Int8Vectors input = int8Vectors(x, n, first.cols, first.groupSize);
    forRowBlocks(products, n, rowBlockSize(n, engine::KernelLevel::Avx512Vnni), pool,
                 [&](const QuantizedMatrix &w, float *y, std::size_t begin, std::size_t end) {
        kernels::vnniInt8Kernels().gemvRows(w, input, y, begin, end);
    });
}

// gate[j] = silu(gate[j]) · up[j] = gate[j] / (1 + e^−gate[j]) · up[j] for j in [begin, end).
void gateScalar(float *gate, const float *up, std::size_t begin, std::size_t end)
{
    for (std::size_t j = begin; j < end; ++j) {
        const float g = gate[j];
        gate[j] = g / (1.0f + std::exp(-g)) * up[j];
    }
}

std::string describe(const engine::TensorView &t)
{
    return t.file + ": tensor '" + t.name + "'";
}

} // namespace

const kernels::QuantizedKernelTable &kernels::quantizedKernels(engine::KernelLevel level)
{
    if (!engine::kernelLevelAvailable(level))
        throw Error("this processor cannot run the requested kernels");
    switch (level) {
    case engine::KernelLevel::Avx512Vnni:
    case engine::KernelLevel::Avx512:
        return avx512QuantizedKernels();
    case engine::KernelLevel::Avx2:
        return avx2QuantizedKernels();
    case engine::KernelLevel::Portable:
        break;
    }
    return portableQuantizedKernels();
}

QuantizedMatrix QuantizedMatrix::fromTensors(const engine::TensorView &weight, const engine::TensorView &scales,
                                             const engine::TensorView &biases, std::size_t groupSize)
{
    if (groupSize != 32 && groupSize != 64 && groupSize != 128)
        throw Error("quantization group size " + std::to_string(groupSize) + " is not supported (32, 64 or 128)");
    if (weight.dtype != engine::DType::U32 || weight.shape.size() != 2)
        throw Error(describe(weight) + " is not a packed U32 matrix");
    if (scales.dtype != engine::DType::F16 && scales.dtype != engine::DType::BF16 && scales.dtype != engine::DType::F32)
        throw Error(describe(scales) + " has dtype " + std::string(engine::dtypeName(scales.dtype))
                    + ", expected F16, BF16 or F32");
    const std::size_t rows = weight.shape[0];
    const std::size_t cols = weight.shape[1] * 32 / bits;
    if (rows == 0 || cols % groupSize != 0)
        throw Error(describe(weight) + " does not split into groups of " + std::to_string(groupSize));
    scales.expectShape({rows, cols / groupSize});
    biases.expect(scales.dtype, {rows, cols / groupSize});
    return {weight.data, scales.data, biases.data, scales.dtype, rows, cols, groupSize};
}

float QuantizedMatrix::scale(std::size_t row, std::size_t group) const
{
    return readScalar(scales, row * (cols / groupSize) + group, scaleType);
}

float QuantizedMatrix::bias(std::size_t row, std::size_t group) const
{
    return readScalar(biases, row * (cols / groupSize) + group, scaleType);
}

std::uint32_t QuantizedMatrix::quant(std::size_t row, std::size_t col) const
{
    std::uint32_t word;
    std::memcpy(&word, packed + (row * cols + col) / 8 * 4, 4);
    return (word >> (4 * (col % 8))) & 0xFu;
}

void QuantizedMatrix::dequantizeRow(std::size_t row, float *out) const
{
    for (std::size_t g = 0; g < cols / groupSize; ++g) {
        const float s = scale(row, g);
        const float b = bias(row, g);
        for (std::size_t c = g * groupSize; c < (g + 1) * groupSize; ++c)
            out[c] = s * static_cast<float>(quant(row, c)) + b;
    }
}

void quantizedGatedGemm(const QuantizedMatrix &gate, const QuantizedMatrix &up, const float *x, std::size_t n, float *gateOut,
                        float *upOut, engine::ThreadPool &pool, engine::KernelLevel level)
{
    if (gate.rows != up.rows || gate.cols != up.cols || gate.groupSize != up.groupSize)
        throw Error("the gate and up projections of an MLP need the same shape and group size");
    const std::size_t rows = gate.rows;
    if (!(quantizedGemmUsesInt8(level) && n < kMinRowsForBlocks)) {
        const QuantizedProduct products[] = {{&gate, gateOut}, {&up, upOut}};
        quantizedGemmShared(products, x, n, pool, level);
        // By elements, not rows: one row alone has thousands of exponentials.
        pool.parallelFor(n * rows, [&](std::size_t begin, std::size_t end) {
            if (quantizedGemmUsesInt8(level))
                kernels::vnniInt8Kernels().gate(gateOut + begin, upOut + begin, end - begin);
            else
                gateScalar(gateOut, upOut, begin, end);
        }, 1024);
        return;
    }
    // Work items of 16 rows of both matrices, so that a thread applies the activation to
    // rows whose products it has just finished.
    const auto &kernels = kernels::vnniInt8Kernels();
    const kernels::Int8Vectors input = int8Vectors(x, n, gate.cols, gate.groupSize);
    constexpr std::size_t blockRows = kGatedBlockRows;
    auto run = [&](std::size_t begin, std::size_t end) {
        const std::size_t first = begin * blockRows;
        const std::size_t last = std::min(rows, end * blockRows);
        kernels.gemvRows(gate, input, gateOut, first, last);
        kernels.gemvRows(up, input, upOut, first, last);
        for (std::size_t i = 0; i < n; ++i)
            kernels.gate(gateOut + i * rows + first, upOut + i * rows + first, last - first);
    };
    const std::size_t blocks = (rows + blockRows - 1) / blockRows;
    constexpr std::size_t minParallelWork = 1 << 16; // multiply-adds, as forRowBlocks
    if (2 * rows * gate.cols * n < minParallelWork)
        run(0, blocks);
    else
        pool.parallelFor(blocks, run);
}

engine::PrefetchPlan sharedGemmReads(std::span<const QuantizedMatrix *const> matrices, std::size_t n, engine::KernelLevel level)
{
    engine::PrefetchPlan plan;
    if (quantizedGemmUsesInt8(level) && n >= kMinRowsForBlocks)
        return plan;
    const std::size_t blockRows = rowBlockSize(n, level);
    for (const QuantizedMatrix *w : matrices) {
        addRowBlockReads(plan, *w, plan.itemCount, blockRows);
        plan.itemCount += (w->rows + blockRows - 1) / blockRows;
    }
    return plan;
}

engine::PrefetchPlan gatedGemmReads(const QuantizedMatrix &gate, const QuantizedMatrix &up, std::size_t n,
                                    engine::KernelLevel level)
{
    if (!(quantizedGemmUsesInt8(level) && n < kMinRowsForBlocks)) {
        const QuantizedMatrix *both[] = {&gate, &up};
        return sharedGemmReads(both, n, level);
    }
    // Blocks of both matrices' rows, as the loop of quantizedGatedGemm().
    constexpr std::size_t blockRows = kGatedBlockRows;
    engine::PrefetchPlan plan;
    plan.itemCount = (gate.rows + blockRows - 1) / blockRows;
    addRowBlockReads(plan, gate, 0, blockRows);
    addRowBlockReads(plan, up, 0, blockRows);
    return plan;
}

bool quantizedGemmUsesInt8(engine::KernelLevel level)
{
    return level == engine::KernelLevel::Avx512Vnni && engine::kernelLevelAvailable(level);
}

void quantizedGemm(const QuantizedMatrix &w, const float *x, std::size_t n, float *y, engine::ThreadPool &pool,
                   engine::KernelLevel level)
{
    const QuantizedProduct product{&w, y};
    quantizedGemmShared(std::span(&product, 1), x, n, pool, level);
}

void quantizedGemmShared(std::span<const QuantizedProduct> products, const float *x, std::size_t n, engine::ThreadPool &pool,
                         engine::KernelLevel level)
{
    const auto &kernels = kernels::quantizedKernels(level);
    if (products.empty())
        return;
    const std::size_t cols = products[0].w->cols;
    const std::size_t groupSize = products[0].w->groupSize;
    for (const auto &product : products)
        if (product.w->cols != cols || product.w->groupSize != groupSize)
            throw Error("quantized products that share their input need the same columns and group size");
    if (quantizedGemmUsesInt8(level)) {
        if (n < kMinRowsForBlocks) {
            int8Gemv(products, x, n, pool);
            return;
        }
        int8Gemm(products, x, n, pool);
        return;
    }
    const std::size_t groups = cols / groupSize;

    // Reorder each run of 32 inputs to the unpacking order and sum each group once.
    thread_local std::vector<float> values;
    thread_local std::vector<float> groupSums;
    values.resize(n * cols);
    groupSums.resize(n * groups);
    for (std::size_t i = 0; i < n; ++i) {
        const float *in = x + i * cols;
        float *out = values.data() + i * cols;
        for (std::size_t c = 0; c < cols; c += 32) {
            for (std::size_t k = 0; k < 16; ++k) {
                out[c + k] = in[c + 2 * k];
                out[c + 16 + k] = in[c + 2 * k + 1];
            }
        }
        for (std::size_t g = 0; g < groups; ++g) {
            float total = 0.0f;
            for (std::size_t c = g * groupSize; c < (g + 1) * groupSize; ++c)
                total += in[c];
            groupSums[i * groups + g] = total;
        }
    }
    const kernels::PreparedInput prepared{values.data(), groupSums.data(), n};
    forRowBlocks(products, n, rowBlockSize(n, level), pool, [&](const QuantizedMatrix &w, float *y, std::size_t begin, std::size_t end) {
        kernels.gemmRows(w, prepared, y, begin, end);
    });
}

} // namespace lm
