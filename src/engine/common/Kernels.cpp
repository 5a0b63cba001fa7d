/*
 * Dispatches each dense kernel to the function table of one instruction-set level and spreads
 * matrix products over a thread pool. table() hands out a level's table only after
 * kernelLevelAvailable() confirms the processor runs it, so every public entry point throws
 * engine::Error rather than run instructions the processor lacks. gemm() cuts its output into
 * rectangles of input rows by weight rows for the table's gemmBlock, and gemv() is gemm() with one
 * input row.
 */
#include "Kernels.h"

#include "CpuFeatures.h"
#include "Error.h"
#include "KernelTable.h"
#include "Safetensors.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace engine {

namespace {

// Blocks of the output that one thread computes at a time: 64 input rows (for a
// 1,280-wide layer 320 KB of f32, kept in L2) against 48 weight rows (a multiple of
// every level's register tile).
constexpr std::size_t kBlockInputRows = 64;
constexpr std::size_t kBlockWeightRows = 48;
// Weight rows per task of a matrix-vector product.
constexpr std::size_t kGemvRows = 16;

// Checking before the switch means no caller can reach a table whose instructions this processor
// lacks. Avx512Vnni returns the Avx512 table, as its dense kernels are the same.
const kernels::KernelTable& table(KernelLevel level)
{
    if (!kernelLevelAvailable(level))
        throw Error("this processor cannot run the requested kernels");
    switch (level) {
    case KernelLevel::Avx512Vnni:
    case KernelLevel::Avx512:
        return kernels::avx512Kernels();
    case KernelLevel::Avx2:
        return kernels::avx2Kernels();
    case KernelLevel::Portable:
        break;
    }
    return kernels::portableKernels();
}

// Rounds up: ceilDiv(1280, 48) is 27, so 27 weight blocks cover 1,280 rows, the last one holding
// 32.
std::size_t ceilDiv(std::size_t a, std::size_t b)
{
    return (a + b - 1) / b;
}

} // namespace

const char* kernelLevelName(KernelLevel level)
{
    switch (level) {
    case KernelLevel::Portable:
        return "portable";
    case KernelLevel::Avx2:
        return "avx2";
    case KernelLevel::Avx512:
        return "avx512";
    case KernelLevel::Avx512Vnni:
        return "avx512vnni";
    }
    return "?";
}

bool kernelLevelAvailable(KernelLevel level)
{
    const CpuFeatures& cpu = cpuFeatures();
    const bool avx2 = cpu.avx2 && cpu.fma && cpu.f16c;
    switch (level) {
    case KernelLevel::Avx512Vnni:
        return avx2 && cpu.avx512f && cpu.avx512bw && cpu.avx512vnni;
    case KernelLevel::Avx512:
        return avx2 && cpu.avx512f;
    case KernelLevel::Avx2:
        return avx2;
    case KernelLevel::Portable:
        return true;
    }
    return false;
}

KernelLevel chooseKernelLevel(const char* forced)
{
    // Fastest first; each level runs on every processor that runs the one before it.
    constexpr KernelLevel levels[] = {KernelLevel::Avx512Vnni, KernelLevel::Avx512, KernelLevel::Avx2, KernelLevel::Portable};
    const std::string_view name = forced ? forced : "";
    const auto named = std::find_if(std::begin(levels), std::end(levels), [&](KernelLevel level) { return name == kernelLevelName(level); });
    const auto fastest = std::find_if(std::begin(levels), std::end(levels), kernelLevelAvailable);
    // An unknown or null name leaves `named` at the end, and `fastest` is always found because
    // Portable is available everywhere. Of two positions in this fastest-first array the later one
    // is the slower level. So a name is kept when the processor runs it and is lowered to the
    // fastest level otherwise. On an Avx2-only processor "avx512" (index 1) against Avx2 (index 2)
    // gives Avx2, while "portable" (index 3) stays Portable.
    return named == std::end(levels) ? *fastest : *std::max(named, fastest);
}

KernelLevel bestKernelLevel()
{
    // A function-local static is initialized once, even when the first calls are concurrent, so
    // later changes to the variable have no effect.
    static const KernelLevel level = chooseKernelLevel(std::getenv("QUORVELLA_KERNELS"));
    return level;
}

WeightMatrix WeightMatrix::fromTensor(const TensorView& tensor)
{
    if (tensor.shape.size() != 2)
        throw Error(tensor.file + ": tensor '" + tensor.name + "' is not a matrix");
    if (tensor.dtype != DType::F32 && tensor.dtype != DType::F16 && tensor.dtype != DType::BF16)
        throw Error(tensor.file + ": tensor '" + tensor.name + "' has dtype " + std::string(dtypeName(tensor.dtype))
                    + ", expected F32, F16 or BF16");
    return {tensor.dtype, tensor.data, tensor.shape[0], tensor.shape[1]};
}

float dotF32(const float* a, const float* b, std::size_t n, KernelLevel level)
{
    return table(level).dotF32(a, b, n);
}

float dotF16(const std::uint16_t* a, const float* b, std::size_t n, KernelLevel level)
{
    return table(level).dotF16(a, b, n);
}

float dotBf16(const std::uint16_t* a, const float* b, std::size_t n, KernelLevel level)
{
    return table(level).dotBf16(a, b, n);
}

void gemv(const WeightMatrix& w, const float* x, float* y, ThreadPool& pool, KernelLevel level)
{
    gemm(w, x, 1, y, pool, level);
}

void gemm(const WeightMatrix& w, const float* x, std::size_t n, float* y, ThreadPool& pool, KernelLevel level)
{
    // Checked here as well because a WeightMatrix can be built by hand with any dtype, not only
    // through fromTensor().
    if (w.dtype != DType::F32 && w.dtype != DType::F16 && w.dtype != DType::BF16)
        throw Error("matrix product over " + std::string(dtypeName(w.dtype)) + " weights");
    const auto block = table(level).gemmBlock;
    if (n == 1) {
        // Memory-bound: split the weight rows finely so every thread streams its share.
        pool.parallelFor(ceilDiv(w.rows, kGemvRows), [&](std::size_t begin, std::size_t end) {
            // Task indices map to runs of 16 weight rows: 1,280 rows give 80 tasks, and the range
            // [3, 5) computes rows 48 to 80.
            block(w, x, 0, 1, y, begin * kGemvRows, std::min(w.rows, end * kGemvRows));
        });
        return;
    }
    // Consecutive blocks share their input rows, which stay in cache meanwhile.
    const std::size_t weightBlocks = ceilDiv(w.rows, kBlockWeightRows);
    const std::size_t blocks = ceilDiv(n, kBlockInputRows) * weightBlocks;
    pool.parallelFor(blocks, [&](std::size_t begin, std::size_t end) {
        for (std::size_t b = begin; b < end; ++b) {
            // Block b is input block b / weightBlocks against weight block b % weightBlocks. With
            // n = 100 and 1,280 weight rows there are 27 weight blocks and 54 blocks, and b = 30
            // covers input rows 64 to 100 against weight rows 144 to 192.
            const std::size_t inputRow = (b / weightBlocks) * kBlockInputRows;
            const std::size_t weightRow = (b % weightBlocks) * kBlockWeightRows;
            block(w, x, inputRow, std::min(n, inputRow + kBlockInputRows), y, weightRow,
                  std::min(w.rows, weightRow + kBlockWeightRows));
        }
    });
}

} // namespace engine
