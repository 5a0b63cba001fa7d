// The integer matrix kernels for processors with AVX-512 VNNI; this file alone is
// compiled with those instruction flags.
//
// Activations are rounded per row and weight group to two signed bytes (Int8Input);
// the 4-bit weights are unpacked to bytes so that one vpdpbusd adds four products to
// each of 16 lanes at once. Per group,
//   Σ (s·q + b)·x ≈ s·sx·(128·Σ q·high + Σ q·low) + b·Σ x̂,
// with Σ x̂ the sum of the rounded activations, so that the rounding error x − x̂ meets
// each weight s·q + b as a whole.
#include "QuantizedKernelTable.h"

#include <cstring>
#include <immintrin.h>

namespace lm::kernels {

namespace {

// The masked forms with an all-ones mask: GCC 12 warns about the undefined source
// operand of the unmasked ones.
constexpr __mmask16 kAll = 0xffff;

constexpr std::size_t kRows = Int8Layout::kBlockRows;
constexpr std::size_t kPanelRows = Int8Input::kPanelRows;
// Weight rows per tile, against the 16 input rows of a panel: two integer and one float
// accumulator each, the two input vectors and the broadcast weights fill 27 of the 32
// registers.
constexpr std::size_t kTileRows = 8;

template <int Half>
__m256 half(__m512 v)
{
    return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(v), Half));
}

float horizontalMax(__m512 v)
{
    __m256 eight = _mm256_max_ps(half<0>(v), half<1>(v));
    __m128 four = _mm_max_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
    four = _mm_max_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_max_ss(four, _mm_movehdup_ps(four)));
}

float horizontalSum(__m512 v)
{
    __m256 eight = _mm256_add_ps(half<0>(v), half<1>(v));
    __m128 four = _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
    four = _mm_add_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_add_ss(four, _mm_movehdup_ps(four)));
}

// Rounds 16 values already scaled to [-127, 127] to their high and low bytes (Int8Input)
// and adds 128 · high + low to `total`.
void roundToTwoBytes(__m512 scaled, std::int8_t *high, std::int8_t *low, __m512i &total)
{
    const __m512i upper = _mm512_maskz_cvtps_epi32(kAll, scaled);
    const __m512 residual = _mm512_sub_ps(scaled, _mm512_maskz_cvtepi32_ps(kAll, upper));
    const __m512i lower = _mm512_maskz_cvtps_epi32(kAll, _mm512_mul_ps(residual, _mm512_set1_ps(128.0f)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(high), _mm512_maskz_cvtsepi32_epi8(kAll, upper));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(low), _mm512_maskz_cvtsepi32_epi8(kAll, lower));
    total = _mm512_add_epi32(total, _mm512_add_epi32(_mm512_maskz_slli_epi32(kAll, upper, 7), lower));
}

// The largest magnitude of a group of floats, a multiple of 16 long.
float groupMaximum(const float *in, std::size_t count)
{
    __m512 largest = _mm512_setzero_ps();
    for (std::size_t c = 0; c < count; c += 16)
        largest = _mm512_maskz_max_ps(kAll, largest, _mm512_abs_ps(_mm512_loadu_ps(in + c)));
    return horizontalMax(largest);
}

// One step of the two-byte rounding: x ≈ step · (128 · high + low).
float roundingStep(float maxAbs)
{
    return maxAbs / (127.0f * 128.0f);
}

__m512 roundingInverse(float maxAbs)
{
    return _mm512_set1_ps(maxAbs > 0.0f ? 127.0f / maxAbs : 0.0f);
}

// The sum of the rounded values of a group from their integer total, exact in float
// (128 values of at most about 16,256 each stay below 2^24).
float roundedSum(__m512i total, float step)
{
    return step * horizontalSum(_mm512_maskz_cvtepi32_ps(kAll, total));
}

// Not std::min: a standard-library template instantiated here could be picked by the
// linker for code that runs on any processor.
std::size_t smaller(std::size_t a, std::size_t b)
{
    return a < b ? a : b;
}

// `count` stored scalars (scales or biases) from `base` as floats in the low lanes; the
// rest are zero. Masked loads never touch memory past the last one.
__m512 storedScalars(const std::byte *base, std::size_t index, std::size_t count, engine::DType type)
{
    const __mmask16 mask = static_cast<__mmask16>((1u << count) - 1u);
    if (type == engine::DType::F32)
        return _mm512_maskz_loadu_ps(mask, base + index * 4);
    const __m256i bits = _mm512_maskz_extracti64x4_epi64(0xff, _mm512_maskz_loadu_epi16(mask, base + index * 2), 0);
    if (type == engine::DType::F16)
        return _mm512_maskz_cvtph_ps(kAll, bits);
    return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(kAll, _mm512_maskz_cvtepu16_epi32(kAll, bits), 16));
}

// 16 rows' 16 bytes, four rows per vector (row 4j + l in lane l of x[j]), to their runs
// of 4 bytes: x[m] then holds run m of every row, row i in 32-bit lane i.
void runsOfRows(__m512i x[4])
{
    // Within each vector, run m of its 4 rows to lane m; then 4 × 4 blocks of 128 bits,
    // lane l of x[j] to lane j of x[l].
    const __m512i byRun = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (std::size_t j = 0; j < 4; ++j)
        x[j] = _mm512_maskz_permutexvar_epi32(kAll, byRun, x[j]);
    const __m512i t0 = _mm512_maskz_shuffle_i32x4(kAll, x[0], x[1], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512i t1 = _mm512_maskz_shuffle_i32x4(kAll, x[0], x[1], _MM_SHUFFLE(3, 2, 3, 2));
    const __m512i t2 = _mm512_maskz_shuffle_i32x4(kAll, x[2], x[3], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512i t3 = _mm512_maskz_shuffle_i32x4(kAll, x[2], x[3], _MM_SHUFFLE(3, 2, 3, 2));
    x[0] = _mm512_maskz_shuffle_i32x4(kAll, t0, t2, _MM_SHUFFLE(2, 0, 2, 0));
    x[1] = _mm512_maskz_shuffle_i32x4(kAll, t0, t2, _MM_SHUFFLE(3, 1, 3, 1));
    x[2] = _mm512_maskz_shuffle_i32x4(kAll, t1, t3, _MM_SHUFFLE(2, 0, 2, 0));
    x[3] = _mm512_maskz_shuffle_i32x4(kAll, t1, t3, _MM_SHUFFLE(3, 1, 3, 1));
}

// 16 bytes of the first `rows` of 16 rows, `stride` bytes apart, four rows per vector
// as runsOfRows() takes them; the other rows are zero.
void loadRows(const void *first, std::size_t stride, std::size_t rows, __m512i x[4])
{
    for (std::size_t j = 0; j < 4; ++j) {
        x[j] = _mm512_setzero_si512();
        for (std::size_t l = 0; l < 4 && 4 * j + l < rows; ++l) {
            const auto *row = static_cast<const std::byte *>(first) + (4 * j + l) * stride;
            x[j] = _mm512_mask_broadcast_i32x4(x[j], static_cast<__mmask16>(0xF << (4 * l)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(row)));
        }
    }
}

void quantizeRows(const float *x, std::size_t cols, std::size_t groupSize, const Int8Input &out, std::size_t begin,
                  std::size_t end)
{
    const std::size_t groups = cols / groupSize;
    for (std::size_t first = begin; first < end; first += kPanelRows) {
        const std::size_t panel = first / kPanelRows;
        const std::size_t rows = smaller(out.n - first, kPanelRows);
        std::int8_t *values = out.values + panel * (cols / 4) * 128;
        float *scales = out.scales + panel * groups * kPanelRows;
        float *sums = out.groupSums + panel * groups * kPanelRows;
        for (std::size_t g = 0; g < groups; ++g) {
            // The group's bytes of each row, then their runs across the rows.
            alignas(64) std::int8_t high[kPanelRows][128];
            alignas(64) std::int8_t low[kPanelRows][128];
            for (std::size_t i = 0; i < kPanelRows; ++i) {
                if (i >= rows) {
                    scales[g * kPanelRows + i] = sums[g * kPanelRows + i] = 0.0f;
                    continue;
                }
                const float *in = x + (first + i) * cols + g * groupSize;
                const float maxAbs = groupMaximum(in, groupSize);
                const __m512 inverse = roundingInverse(maxAbs);
                __m512i total = _mm512_setzero_si512();
                for (std::size_t c = 0; c < groupSize; c += 16)
                    roundToTwoBytes(_mm512_mul_ps(_mm512_loadu_ps(in + c), inverse), high[i] + c, low[i] + c, total);
                scales[g * kPanelRows + i] = roundingStep(maxAbs);
                sums[g * kPanelRows + i] = roundedSum(total, roundingStep(maxAbs));
            }
            for (std::size_t c = 0; c < groupSize; c += 16) {
                __m512i highRuns[4];
                __m512i lowRuns[4];
                loadRows(high[0] + c, 128, rows, highRuns);
                loadRows(low[0] + c, 128, rows, lowRuns);
                runsOfRows(highRuns);
                runsOfRows(lowRuns);
                std::int8_t *run = values + (g * groupSize + c) / 4 * 128;
                for (std::size_t m = 0; m < 4; ++m) {
                    _mm512_store_si512(run + m * 128, highRuns[m]);
                    _mm512_store_si512(run + m * 128 + 64, lowRuns[m]);
                }
            }
        }
    }
}

// Bytes ahead of the unpacking of each weight row to ask for.
constexpr std::size_t kRepackAhead = 512;

// Unpacks 16 weight rows from r0 into the block layout; rows past the matrix are zero.
// Per run of 32 columns, each group of 4 rows is read one row per 128-bit lane, which
// unpacks to the rows' 8 runs of 4 columns in two vectors.
void repack(const QuantizedMatrix &w, std::size_t r0, const Int8Layout &layout, std::byte *block)
{
    const std::size_t cols = w.cols;
    const std::size_t groups = cols / w.groupSize;
    const std::size_t rows = smaller(w.rows - r0, kRows);
    const __m512i nibbles = _mm512_set1_epi8(0x0F);
    for (std::size_t c = 0; c < cols; c += 32) {
        // The 16 rows are as many streams from memory, more than the processor's own
        // prefetching follows: ask for each row's bytes a few lines ahead.
        if (c % 128 == 0 && c / 2 + kRepackAhead < cols / 2)
            for (std::size_t i = 0; i < rows; ++i)
                _mm_prefetch(reinterpret_cast<const char *>(w.packed + (r0 + i) * (cols / 2) + c / 2 + kRepackAhead), _MM_HINT_T0);
        __m512i first[4];  // runs 0..3 of the 32 columns
        __m512i second[4]; // runs 4..7
        loadRows(w.packed + r0 * (cols / 2) + c / 2, cols / 2, rows, first);
        for (std::size_t j = 0; j < 4; ++j) {
            const __m512i low = _mm512_and_si512(first[j], nibbles);
            const __m512i high = _mm512_and_si512(_mm512_srli_epi16(first[j], 4), nibbles);
            // Byte k holds columns 2k (low nibble) and 2k + 1: interleaving restores column order.
            first[j] = _mm512_unpacklo_epi8(low, high);
            second[j] = _mm512_unpackhi_epi8(low, high);
        }
        runsOfRows(first);
        runsOfRows(second);
        for (std::size_t m = 0; m < 4; ++m) {
            _mm512_store_si512(block + (c / 4 + m) * 64, first[m]);
            _mm512_store_si512(block + (c / 4 + 4 + m) * 64, second[m]);
        }
    }
    float *scales = layout.scales(block);
    float *biases = layout.biases(block);
    for (std::size_t i = 0; i < kRows; ++i) {
        for (std::size_t g = 0; g < groups; g += 16) {
            const std::size_t count = smaller(groups - g, 16);
            alignas(64) float rowScales[16];
            alignas(64) float rowBiases[16];
            const bool inside = i < rows;
            _mm512_store_ps(rowScales, inside ? storedScalars(w.scales, (r0 + i) * groups + g, count, w.scaleType) : _mm512_setzero_ps());
            _mm512_store_ps(rowBiases, inside ? storedScalars(w.biases, (r0 + i) * groups + g, count, w.scaleType) : _mm512_setzero_ps());
            for (std::size_t k = 0; k < count; ++k) {
                scales[(g + k) * kRows + i] = rowScales[k];
                biases[(g + k) * kRows + i] = rowBiases[k];
            }
        }
    }
}

// acc + the products of the 16 lanes of u (4 unsigned bytes each) with those of s (4
// signed bytes each). Written out, as GCC 12 does not keep the accumulators of the
// tile's loop in place: it copied each of them twice per product, which took more issue
// slots than the products themselves.
inline __attribute__((always_inline)) __m512i byteProducts(__m512i acc, __m512i u, __m512i s)
{
    asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(u), "v"(s));
    return acc;
}

// kTileRows rows of a repacked block, from `first` on, against the 16 input rows of a
// panel. Each lane holds one input row, so each weight is broadcast once for 16 of
// them; the panel's bytes of a run of 4 columns are two loads for all the rows.
void tile(const QuantizedMatrix &w, const Int8Layout &layout, const std::byte *block, std::size_t first, const Int8Input &x,
          std::size_t panel, std::size_t r0, float *y)
{
    const std::size_t cols = w.cols;
    const std::size_t groups = cols / w.groupSize;
    const std::size_t runsPerGroup = w.groupSize / 4;
    const std::int8_t *values = x.values + panel * (cols / 4) * 128;
    const float *inputScales = x.scales + panel * groups * kPanelRows;
    const float *inputSums = x.groupSums + panel * groups * kPanelRows;
    const std::byte *weights = block + first * 4;
    const float *scales = layout.scales(block) + first;
    const float *biases = layout.biases(block) + first;

    __m512 acc[kTileRows];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < kTileRows; ++r)
        acc[r] = _mm512_setzero_ps();
    for (std::size_t g = 0; g < groups; ++g) {
        __m512i highProducts[kTileRows];
        __m512i lowProducts[kTileRows];
#pragma GCC unroll 8
        for (std::size_t r = 0; r < kTileRows; ++r)
            highProducts[r] = lowProducts[r] = _mm512_setzero_si512();
        for (std::size_t k = g * runsPerGroup; k < (g + 1) * runsPerGroup; ++k) {
            const __m512i high = _mm512_load_si512(values + k * 128);
            const __m512i low = _mm512_load_si512(values + k * 128 + 64);
#pragma GCC unroll 8
            for (std::size_t r = 0; r < kTileRows; ++r) {
                std::int32_t four;
                std::memcpy(&four, weights + k * 64 + r * 4, 4);
                const __m512i q = _mm512_set1_epi32(four);
                highProducts[r] = byteProducts(highProducts[r], q, high);
                lowProducts[r] = byteProducts(lowProducts[r], q, low);
            }
        }
        const __m512 stepScales = _mm512_load_ps(inputScales + g * kPanelRows);
        const __m512 sums = _mm512_load_ps(inputSums + g * kPanelRows);
#pragma GCC unroll 8
        for (std::size_t r = 0; r < kTileRows; ++r) {
            const __m512i products = _mm512_add_epi32(_mm512_maskz_slli_epi32(kAll, highProducts[r], 7), lowProducts[r]);
            const __m512 combined = _mm512_mul_ps(_mm512_set1_ps(scales[g * kRows + r]), stepScales);
            acc[r] = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(kAll, products), combined, acc[r]);
            acc[r] = _mm512_fmadd_ps(_mm512_set1_ps(biases[g * kRows + r]), sums, acc[r]);
        }
    }
    // Lanes are input rows: Y takes them across.
    alignas(64) float out[kTileRows][kPanelRows];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < kTileRows; ++r)
        _mm512_store_ps(out[r], acc[r]);
    const std::size_t row = r0 + first;
    const std::size_t rows = smaller(w.rows - row, kTileRows);
    const std::size_t inputs = smaller(x.n - panel * kPanelRows, kPanelRows);
    for (std::size_t i = 0; i < inputs; ++i)
        for (std::size_t r = 0; r < rows; ++r)
            y[(panel * kPanelRows + i) * w.rows + row + r] = out[r][i];
}

void gemmInt8Blocks(const QuantizedMatrix &w, const Int8Input &x, float *y, std::size_t blockBegin, std::size_t blockEnd,
                    std::byte *scratch)
{
    const Int8Layout layout(w);
    const std::size_t blocks = blockEnd - blockBegin;
    for (std::size_t b = 0; b < blocks; ++b)
        repack(w, (blockBegin + b) * kRows, layout, scratch + b * layout.blockBytes);
    // This thread's next call most likely takes the blocks that follow (its share of the
    // loop's items is contiguous): while the panels run, each asks for a part of their
    // packed weights, into L2, so that their unpacking does not wait for memory.
    const std::size_t panels = Int8Input::panels(x.n);
    const std::size_t rowBytes = w.cols / 2;
    const std::size_t nextBegin = smaller(blockEnd * kRows, w.rows);
    const std::size_t nextBytes = (smaller((blockEnd + blocks) * kRows, w.rows) - nextBegin) * rowBytes;
    const std::size_t share = (nextBytes / panels + 64) / 64 * 64;
    const std::byte *next = w.packed + nextBegin * rowBytes;
    // A panel of input rows meets every block while it is in cache; the blocks stay in L2.
    for (std::size_t panel = 0; panel < panels; ++panel) {
        for (std::size_t at = panel * share; at < smaller((panel + 1) * share, nextBytes); at += 64)
            _mm_prefetch(reinterpret_cast<const char *>(next + at), _MM_HINT_T1);
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t r0 = (blockBegin + b) * kRows;
            for (std::size_t first = 0; first < kRows && r0 + first < w.rows; first += kTileRows)
                tile(w, layout, scratch + b * layout.blockBytes, first, x, panel, r0, y);
        }
    }
}

// The matrix-vector form reads each packed row once, in place: a run of 64 packed bytes
// holds 128 columns, the low nibbles the even ones and the high nibbles the odd ones,
// which Int8Vectors stores in that order; 32-bit lane j of a run then sums columns
// 8j .. 8j + 7, all of one weight group.

void quantizeVectors(const float *x, std::size_t cols, std::size_t groupSize, const Int8Vectors &out, std::size_t begin,
                     std::size_t end)
{
    const std::size_t groups = cols / groupSize;
    const std::size_t padded = out.paddedCols;
    // Even and odd columns of 32 values held in two vectors.
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    for (std::size_t i = begin; i < end; ++i) {
        const float *in = x + i * cols;
        std::int8_t *high = out.high + i * padded;
        std::int8_t *low = out.low + i * padded;
        std::memset(high, 0, padded);
        std::memset(low, 0, padded);
        for (std::size_t g = 0; g < groups; ++g) {
            const float maxAbs = groupMaximum(in + g * groupSize, groupSize);
            const __m512 inverse = roundingInverse(maxAbs);
            __m512i total = _mm512_setzero_si512();
            // Groups hold whole runs of 32 columns: 16 even ones to the run's first half,
            // 16 odd ones to its second.
            for (std::size_t c = g * groupSize; c < (g + 1) * groupSize; c += 32) {
                const __m512 a = _mm512_loadu_ps(in + c);
                const __m512 b = _mm512_loadu_ps(in + c + 16);
                const std::size_t run = c - c % 128 + c % 128 / 2;
                roundToTwoBytes(_mm512_mul_ps(_mm512_permutex2var_ps(a, evens, b), inverse), high + run, low + run, total);
                roundToTwoBytes(_mm512_mul_ps(_mm512_permutex2var_ps(a, odds, b), inverse), high + run + 64, low + run + 64, total);
            }
            out.groupScales[i * groups + g] = roundingStep(maxAbs);
            out.groupSums[i * groups + g] = roundedSum(total, roundingStep(maxAbs));
        }
    }
}

// Asks for the cache lines of [begin, begin + bytes).
void prefetchRange(const std::byte *begin, std::size_t bytes)
{
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~std::uintptr_t{63};
    const auto last = reinterpret_cast<std::uintptr_t>(begin) + bytes;
    for (std::uintptr_t line = first; line < last; line += 64)
        _mm_prefetch(reinterpret_cast<const char *>(line), _MM_HINT_T0);
}

// Rows [first, first + count) of the matrix: their packed weights, scales and biases.
void prefetchRows(const QuantizedMatrix &w, std::size_t first, std::size_t count)
{
    const std::size_t scaleBytes = engine::dtypeSize(w.scaleType) * (w.cols / w.groupSize);
    prefetchRange(w.packed + first * (w.cols / 2), count * (w.cols / 2));
    prefetchRange(w.scales + first * scaleBytes, count * scaleBytes);
    prefetchRange(w.biases + first * scaleBytes, count * scaleBytes);
}

// R consecutive weight rows from o0 against every input row. Per 16 weight groups the
// rows' scales are multiplied by the inputs' once; each run of 128 columns then picks
// its lanes' products out of them. The inputs of a run are loaded once for all R rows.
// Meanwhile the rows [ahead, ahead + aheadCount) of a later tile are asked for, run by
// run, so that the weights arrive at the pace at which they are used.
template <std::size_t R>
void gemvTile(const QuantizedMatrix &w, const Int8Vectors &x, float *y, std::size_t o0, std::size_t ahead, std::size_t aheadCount)
{
    const std::size_t cols = w.cols;
    const std::size_t groups = cols / w.groupSize;
    const std::size_t rowBytes = cols / 2;
    const std::size_t runs = x.paddedCols / 128;
    const std::size_t fullRuns = cols / 128;
    const __mmask64 tailMask = (std::uint64_t{1} << (cols % 128 / 2)) - 1u;
    const std::size_t groupsPerRun = 128 / w.groupSize;
    const std::size_t runsPerChunk = 16 / groupsPerRun; // 16 groups' scales fill one vector
    // The group of each 32-bit lane within its run, and the step to the next run's.
    const __m512i laneGroups = _mm512_maskz_srli_epi32(kAll, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                       groupsPerRun == 4 ? 2 : groupsPerRun == 2 ? 3 : 4);
    const __m512i groupStep = _mm512_set1_epi32(static_cast<int>(groupsPerRun));
    const __m512i nibbles = _mm512_set1_epi8(0x0F);
    const std::byte *tile = w.packed + o0 * rowBytes;
    const std::byte *later = w.packed + ahead * rowBytes;
    if (aheadCount > 0) {
        const std::size_t scaleBytes = engine::dtypeSize(w.scaleType) * groups;
        prefetchRange(w.scales + ahead * scaleBytes, aheadCount * scaleBytes);
        prefetchRange(w.biases + ahead * scaleBytes, aheadCount * scaleBytes);
    }

    for (std::size_t i = 0; i < x.n; ++i) {
        const std::int8_t *high = x.high + i * x.paddedCols;
        const std::int8_t *low = x.low + i * x.paddedCols;
        const std::size_t asking = i == 0 ? aheadCount : 0;
        __m512 acc[R];
#pragma GCC unroll 8
        for (std::size_t k = 0; k < R; ++k)
            acc[k] = _mm512_setzero_ps();
        __m512 scales[R];
        __m512i lanes = laneGroups;
        // One run of every row; `tail` for a last run past the end of the rows.
        auto run = [&](std::size_t r, bool tail) __attribute__((always_inline)) {
            for (std::size_t k = 0; k < asking; ++k)
                _mm_prefetch(reinterpret_cast<const char *>(later + k * rowBytes + r * 64), _MM_HINT_T0);
            const __m512i highEvens = _mm512_loadu_si512(high + r * 128);
            const __m512i highOdds = _mm512_loadu_si512(high + r * 128 + 64);
            const __m512i lowEvens = _mm512_loadu_si512(low + r * 128);
            const __m512i lowOdds = _mm512_loadu_si512(low + r * 128 + 64);
#pragma GCC unroll 8
            for (std::size_t k = 0; k < R; ++k) {
                const std::byte *bytes = tile + k * rowBytes + r * 64;
                const __m512i packed = tail ? _mm512_maskz_loadu_epi8(tailMask, bytes) : _mm512_loadu_si512(bytes);
                const __m512i evens = _mm512_and_si512(packed, nibbles);
                const __m512i odds = _mm512_and_si512(_mm512_srli_epi16(packed, 4), nibbles);
                const __m512i highSums = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), evens, highEvens), odds, highOdds);
                const __m512i lowSums = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), evens, lowEvens), odds, lowOdds);
                const __m512i sums = _mm512_add_epi32(_mm512_maskz_slli_epi32(kAll, highSums, 7), lowSums);
                acc[k] = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(kAll, sums), _mm512_maskz_permutexvar_ps(kAll, lanes, scales[k]), acc[k]);
            }
            lanes = _mm512_add_epi32(lanes, groupStep);
        };
        for (std::size_t r0 = 0, g0 = 0; r0 < runs; r0 += runsPerChunk, g0 += 16) {
            const std::size_t count = smaller(16, groups - g0);
            const __m512 inputScales = _mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << count) - 1u), x.groupScales + i * groups + g0);
#pragma GCC unroll 8
            for (std::size_t k = 0; k < R; ++k)
                scales[k] = _mm512_mul_ps(storedScalars(w.scales, (o0 + k) * groups + g0, count, w.scaleType), inputScales);
            lanes = laneGroups;
            const std::size_t rEnd = smaller(runs, r0 + runsPerChunk);
            const std::size_t fullEnd = smaller(rEnd, fullRuns);
            for (std::size_t r = r0; r < fullEnd; ++r)
                run(r, false);
            if (fullEnd < rEnd)
                run(fullEnd, true);
        }
        // Σ biases · group sums, sixteen groups at a time.
        const float *groupSums = x.groupSums + i * groups;
        for (std::size_t g = 0; g < groups; g += 16) {
            const std::size_t count = smaller(16, groups - g);
            const __m512 sums = _mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << count) - 1u), groupSums + g);
#pragma GCC unroll 8
            for (std::size_t k = 0; k < R; ++k)
                acc[k] = _mm512_fmadd_ps(storedScalars(w.biases, (o0 + k) * groups + g, count, w.scaleType), sums, acc[k]);
        }
#pragma GCC unroll 8
        for (std::size_t k = 0; k < R; ++k)
            y[i * w.rows + o0 + k] = horizontalSum(acc[k]);
    }
}

void gemvRows(const QuantizedMatrix &w, const Int8Vectors &x, float *y, std::size_t oBegin, std::size_t oEnd)
{
    // Each tile asks for the rows of the next: the unpacking and the products keep the
    // core too busy to issue enough loads by itself to cover the memory's latency. Two
    // tiles ahead, on rows of 1,536 columns, ran the gate and up projections 1-2% slower,
    // and four 2-3% slower than two. The first tile is asked for here. Nothing past oEnd:
    // the next rows are another call's, most likely on another thread.
    constexpr std::size_t kTileRows = 4;
    constexpr std::size_t aheadRows = kTileRows;
    prefetchRows(w, oBegin, smaller(aheadRows, oEnd - oBegin));
    auto asked = [&](std::size_t o, std::size_t rows) {
        return o + aheadRows < oEnd ? smaller(rows, oEnd - (o + aheadRows)) : 0;
    };
    std::size_t o = oBegin;
    for (; o + kTileRows <= oEnd; o += kTileRows)
        gemvTile<kTileRows>(w, x, y, o, o + aheadRows, asked(o, kTileRows));
    for (; o < oEnd; ++o)
        gemvTile<1>(w, x, y, o, o + aheadRows, asked(o, 1));
}

#include "QuantizedExpAvx512.h"

void gate(float *gate, const float *up, std::size_t count)
{
    const __m512 one = _mm512_set1_ps(1.0f);
    for (std::size_t j = 0; j < count; j += 16) {
        const __mmask16 mask = count - j >= 16 ? kAll : static_cast<__mmask16>((1u << (count - j)) - 1u);
        const __m512 g = _mm512_maskz_loadu_ps(mask, gate + j);
        const __m512 e = exponential(_mm512_sub_ps(_mm512_setzero_ps(), g));
        const __m512 silu = _mm512_maskz_div_ps(kAll, g, _mm512_add_ps(one, e));
        _mm512_mask_storeu_ps(gate + j, mask, _mm512_mul_ps(silu, _mm512_maskz_loadu_ps(mask, up + j)));
    }
}

constexpr Int8KernelTable kTable{quantizeRows, gemmInt8Blocks, quantizeVectors, gemvRows, gate};

} // namespace

const Int8KernelTable &vnniInt8Kernels()
{
    return kTable;
}

} // namespace lm::kernels
