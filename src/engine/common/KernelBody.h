// The kernel bodies, written once over a small vector interface and compiled once per
// instruction-set level. Include inside an anonymous namespace after defining `Simd`:
//   using V = <vector of kWidth floats>;  kWidth, kRows, kCols (register tile)
//   zero(), loadF32(const float*), loadF16(const uint16_t*), loadBf16(const uint16_t*),
//   scalarF16(uint16_t) -> float,
//   add(a, b), fma(a, b, acc) = a * b + acc, sum(V) = horizontal sum.
// No standard-library templates in here: a template instantiated with wide
// instructions could be merged by the linker into code that runs on any processor.

// Weights may sit at any address in a mapped file: single values are read with memcpy.
template <typename T>
T loadUnaligned(const T* p)
{
    T value;
    __builtin_memcpy(&value, p, sizeof value);
    return value;
}

struct F32Weights {
    using Element = float;
    static Simd::V load(const float* p) { return Simd::loadF32(p); }
    static float scalar(const float* p) { return loadUnaligned(p); }
};

struct F16Weights {
    using Element = std::uint16_t;
    static Simd::V load(const std::uint16_t* p) { return Simd::loadF16(p); }
    static float scalar(const std::uint16_t* p) { return Simd::scalarF16(loadUnaligned(p)); }
};

struct Bf16Weights {
    using Element = std::uint16_t;
    static Simd::V load(const std::uint16_t* p) { return Simd::loadBf16(p); }
    static float scalar(const std::uint16_t* p)
    {
        return __builtin_bit_cast(float, std::uint32_t{loadUnaligned(p)} << 16);
    }
};

template <typename Weights>
float dot(const typename Weights::Element* a, const float* b, std::size_t n)
{
    // Four accumulators hide the latency of the multiply-adds.
    Simd::V acc0 = Simd::zero(), acc1 = Simd::zero(), acc2 = Simd::zero(), acc3 = Simd::zero();
    constexpr std::size_t w = Simd::kWidth;
    std::size_t i = 0;
    for (; i + 4 * w <= n; i += 4 * w) {
        acc0 = Simd::fma(Weights::load(a + i), Simd::loadF32(b + i), acc0);
        acc1 = Simd::fma(Weights::load(a + i + w), Simd::loadF32(b + i + w), acc1);
        acc2 = Simd::fma(Weights::load(a + i + 2 * w), Simd::loadF32(b + i + 2 * w), acc2);
        acc3 = Simd::fma(Weights::load(a + i + 3 * w), Simd::loadF32(b + i + 3 * w), acc3);
    }
    for (; i + w <= n; i += w)
        acc0 = Simd::fma(Weights::load(a + i), Simd::loadF32(b + i), acc0);
    float total = Simd::sum(Simd::add(Simd::add(acc0, acc1), Simd::add(acc2, acc3)));
    for (; i < n; ++i)
        total += Weights::scalar(a + i) * b[i];
    return total;
}

// Fully unrolled, the register tile's loops keep every accumulator in a register.
#define ENGINE_UNROLL _Pragma("GCC unroll 16")

// R rows of X against C rows of W over the whole inner dimension: R x C outputs.
template <typename Weights, std::size_t R, std::size_t C>
void registerTile(const typename Weights::Element* w, const float* x, std::size_t k, float* y, std::size_t yStride)
{
    Simd::V acc[R][C];
    ENGINE_UNROLL for (std::size_t r = 0; r < R; ++r)
        ENGINE_UNROLL for (std::size_t c = 0; c < C; ++c)
            acc[r][c] = Simd::zero();

    std::size_t i = 0;
    for (; i + Simd::kWidth <= k; i += Simd::kWidth) {
        // A matrix-vector product streams the weights once: ask for the same columns of
        // the next C rows, which follow in memory, while these are multiplied.
        if constexpr (R == 1) {
            ENGINE_UNROLL for (std::size_t c = 0; c < C; ++c)
                __builtin_prefetch(w + (C + c) * k + i);
        }
        Simd::V weights[C];
        ENGINE_UNROLL for (std::size_t c = 0; c < C; ++c)
            weights[c] = Weights::load(w + c * k + i);
        ENGINE_UNROLL for (std::size_t r = 0; r < R; ++r) {
            const Simd::V input = Simd::loadF32(x + r * k + i);
            ENGINE_UNROLL for (std::size_t c = 0; c < C; ++c)
                acc[r][c] = Simd::fma(input, weights[c], acc[r][c]);
        }
    }
    // Reduce every accumulator before the scalar tail, so none has to live across it.
    float totals[R][C];
    ENGINE_UNROLL for (std::size_t r = 0; r < R; ++r)
        ENGINE_UNROLL for (std::size_t c = 0; c < C; ++c)
            totals[r][c] = Simd::sum(acc[r][c]);
    for (std::size_t r = 0; r < R; ++r) {
        for (std::size_t c = 0; c < C; ++c) {
            for (std::size_t j = i; j < k; ++j)
                totals[r][c] += x[r * k + j] * Weights::scalar(w + c * k + j);
            y[r * yStride + c] = totals[r][c];
        }
    }
}

template <typename Weights>
void gemmBlockOf(const WeightMatrix& matrix, const float* x, std::size_t xBegin, std::size_t xEnd, float* y,
                 std::size_t oBegin, std::size_t oEnd)
{
    constexpr std::size_t R = Simd::kRows;
    constexpr std::size_t C = Simd::kCols;
    const auto* w = static_cast<const typename Weights::Element*>(matrix.data);
    const std::size_t k = matrix.cols;
    const std::size_t yStride = matrix.rows;
    // Each group of C weight rows stays in L1 while it meets every input row of the block.
    std::size_t o = oBegin;
    for (; o + C <= oEnd; o += C) {
        std::size_t i = xBegin;
        for (; i + R <= xEnd; i += R)
            registerTile<Weights, R, C>(w + o * k, x + i * k, k, y + i * yStride + o, yStride);
        for (; i < xEnd; ++i)
            registerTile<Weights, 1, C>(w + o * k, x + i * k, k, y + i * yStride + o, yStride);
    }
    for (; o < oEnd; ++o) {
        std::size_t i = xBegin;
        for (; i + R <= xEnd; i += R)
            registerTile<Weights, R, 1>(w + o * k, x + i * k, k, y + i * yStride + o, yStride);
        for (; i < xEnd; ++i)
            registerTile<Weights, 1, 1>(w + o * k, x + i * k, k, y + i * yStride + o, yStride);
    }
}

void gemmBlock(const WeightMatrix& matrix, const float* x, std::size_t xBegin, std::size_t xEnd, float* y,
               std::size_t oBegin, std::size_t oEnd)
{
    switch (matrix.dtype) {
    case DType::F16:
        return gemmBlockOf<F16Weights>(matrix, x, xBegin, xEnd, y, oBegin, oEnd);
    case DType::BF16:
        return gemmBlockOf<Bf16Weights>(matrix, x, xBegin, xEnd, y, oBegin, oEnd);
    default:
        return gemmBlockOf<F32Weights>(matrix, x, xBegin, xEnd, y, oBegin, oEnd);
    }
}

float dotF32(const float* a, const float* b, std::size_t n)
{
    return dot<F32Weights>(a, b, n);
}

float dotF16(const std::uint16_t* a, const float* b, std::size_t n)
{
    return dot<F16Weights>(a, b, n);
}

float dotBf16(const std::uint16_t* a, const float* b, std::size_t n)
{
    return dot<Bf16Weights>(a, b, n);
}

constexpr KernelTable kTable{dotF32, dotF16, dotBf16, gemmBlock};
