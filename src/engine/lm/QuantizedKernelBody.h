// The quantized kernel body, written once over a small vector interface and compiled
// once per instruction-set level. Include inside an anonymous namespace after
// defining `Simd`:
//   using V = <vector of kWidth floats>;  kWidth (divides 32), kTokens (input rows per tile of a
//   product of many rows)
//   zero(), loadF32(const float*), loadF16(const std::uint16_t*) = kWidth f16 values as floats,
//   store(float*, V), broadcast(float), fma(a, b, acc) = a * b + acc, fms(a, b, c) = a * b - c,
//   add(a, b), max(a, b), reduceMax(V), exp(V) = e^x for x ≤ 0 (to about an ulp),
//   sum(V) = horizontal sum, f16(bits) and bf16(bits) = one stored scale as a float,
//   unpack32(const std::byte* p, V* q): the 32 values of 16 packed bytes as floats,
//     low nibbles first then high nibbles (the order of PreparedInput);
//   kMultiplyRows × kMultiplyVectors: the register tile of multiply().
// No standard-library templates in here: a template instantiated with wide
// instructions could be merged by the linker into code that runs on any processor.

constexpr std::size_t kVectorsPer32 = 32 / Simd::kWidth;

// One stored scale or bias; inline, as the products read two per group of weights.
inline float storedScalar(const std::byte *base, std::size_t index, engine::DType type)
{
    if (type == engine::DType::F32) {
        float value;
        std::memcpy(&value, base + index * 4, 4);
        return value;
    }
    std::uint16_t bits;
    std::memcpy(&bits, base + index * 2, 2);
    return type == engine::DType::BF16 ? Simd::bf16(bits) : Simd::f16(bits);
}

// R weight rows against T input rows: Y[i0 + t, o0 + r] for r < R, t < T, with the
// raw 4-bit values; the matrix-vector product uses it on several rows at once, which
// gives it independent chains of multiply-adds.
template <std::size_t R, std::size_t T>
void tile(const QuantizedMatrix &w, const PreparedInput &x, std::size_t i0, std::size_t o0, float *y)
{
    const std::size_t cols = w.cols;
    const std::size_t groups = cols / w.groupSize;
    const std::size_t chunksPerGroup = w.groupSize / 32;

    // The tile loops are unrolled so that the accumulators live in registers.
    Simd::V acc[R][T];
    float biasTerm[R][T];
#pragma GCC unroll 16
    for (std::size_t r = 0; r < R; ++r) {
#pragma GCC unroll 16
        for (std::size_t t = 0; t < T; ++t) {
            acc[r][t] = Simd::zero();
            biasTerm[r][t] = 0.0f;
        }
    }
    for (std::size_t g = 0; g < groups; ++g) {
        // Σ (s·q + b)·x = s·Σ q·x + b·Σ x: the products use the raw 4-bit values.
        Simd::V partial[R][T];
#pragma GCC unroll 16
        for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 16
            for (std::size_t t = 0; t < T; ++t)
                partial[r][t] = Simd::zero();
        for (std::size_t c = 0; c < chunksPerGroup; ++c) {
            const std::size_t col = g * w.groupSize + c * 32;
            // The same columns of the next R rows, one cache line per 128 columns: the unpacking
            // keeps the core too busy to run far enough ahead for memory by itself.
            if (col % 128 == 0) {
#pragma GCC unroll 16
                for (std::size_t r = 0; r < R; ++r)
                    __builtin_prefetch(w.packed + (o0 + R + r) * (cols / 2) + col / 2);
            }
#pragma GCC unroll 16
            for (std::size_t r = 0; r < R; ++r) {
                Simd::V q[kVectorsPer32];
                Simd::unpack32(w.packed + (o0 + r) * (cols / 2) + col / 2, q);
#pragma GCC unroll 16
                for (std::size_t t = 0; t < T; ++t) {
                    const float *input = x.values + (i0 + t) * cols + col;
#pragma GCC unroll 32
                    for (std::size_t p = 0; p < kVectorsPer32; ++p)
                        partial[r][t] = Simd::fma(q[p], Simd::loadF32(input + p * Simd::kWidth), partial[r][t]);
                }
            }
        }
#pragma GCC unroll 16
        for (std::size_t r = 0; r < R; ++r) {
            const std::size_t at = (o0 + r) * groups + g;
            const Simd::V scale = Simd::broadcast(storedScalar(w.scales, at, w.scaleType));
            const float bias = storedScalar(w.biases, at, w.scaleType);
#pragma GCC unroll 16
            for (std::size_t t = 0; t < T; ++t) {
                acc[r][t] = Simd::fma(partial[r][t], scale, acc[r][t]);
                biasTerm[r][t] += bias * x.groupSums[(i0 + t) * groups + g];
            }
        }
    }
#pragma GCC unroll 16
    for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 16
        for (std::size_t t = 0; t < T; ++t)
            y[(i0 + t) * w.rows + o0 + r] = Simd::sum(acc[r][t]) + biasTerm[r][t];
}

// Weight row o against T input rows: each run of 32 weights is unpacked and scaled
// once, then meets all T inputs; the accumulators are one register per input row.
template <std::size_t T>
void dequantizedTile(const QuantizedMatrix &w, const PreparedInput &x, std::size_t i0, std::size_t o, float *y)
{
    const std::size_t cols = w.cols;
    const std::size_t groups = cols / w.groupSize;
    const std::size_t chunksPerGroup = w.groupSize / 32;
    const std::byte *row = w.packed + o * (cols / 2);

    Simd::V acc[T];
#pragma GCC unroll 32
    for (std::size_t t = 0; t < T; ++t)
        acc[t] = Simd::zero();
    for (std::size_t g = 0; g < groups; ++g) {
        const Simd::V scale = Simd::broadcast(storedScalar(w.scales, o * groups + g, w.scaleType));
        const Simd::V bias = Simd::broadcast(storedScalar(w.biases, o * groups + g, w.scaleType));
        for (std::size_t c = 0; c < chunksPerGroup; ++c) {
            const std::size_t col = g * w.groupSize + c * 32;
            Simd::V weights[kVectorsPer32];
            Simd::unpack32(row + col / 2, weights);
#pragma GCC unroll 32
            for (std::size_t p = 0; p < kVectorsPer32; ++p)
                weights[p] = Simd::fma(weights[p], scale, bias);
#pragma GCC unroll 32
            for (std::size_t t = 0; t < T; ++t) {
                const float *input = x.values + (i0 + t) * cols + col;
#pragma GCC unroll 32
                for (std::size_t p = 0; p < kVectorsPer32; ++p)
                    acc[t] = Simd::fma(weights[p], Simd::loadF32(input + p * Simd::kWidth), acc[t]);
            }
        }
    }
#pragma GCC unroll 32
    for (std::size_t t = 0; t < T; ++t)
        y[(i0 + t) * w.rows + o] = Simd::sum(acc[t]);
}

void gemmRows(const QuantizedMatrix &w, const PreparedInput &x, float *y, std::size_t oBegin, std::size_t oEnd)
{
    // A tile of input rows stays in L2 while it meets every weight row of the range.
    std::size_t i = 0;
    for (; i + Simd::kTokens <= x.n; i += Simd::kTokens)
        for (std::size_t o = oBegin; o < oEnd; ++o)
            dequantizedTile<Simd::kTokens>(w, x, i, o, y);
    // Single input rows: four weight rows at a time.
    for (; i < x.n; ++i) {
        std::size_t o = oBegin;
        for (; o + 4 <= oEnd; o += 4)
            tile<4, 1>(w, x, i, o, y);
        for (; o < oEnd; ++o)
            tile<1, 1>(w, x, i, o, y);
    }
}

// Attention of one position over a run of the f16 cache, H query heads at a time.
// The cache of a long context is far out of the caches, and a run is read in order:
// the keys are asked for a few positions ahead and, by the first group of heads, the
// values of the position at hand, so that they have arrived when the weighing starts.
template <std::size_t H>
void scoreHeads(const float *queries, const std::uint16_t *keys, const std::uint16_t *valuesToFetch, std::size_t length,
                std::size_t headDim, float *scores)
{
    constexpr std::size_t kAhead = 8; // positions
    const std::size_t rowBytes = headDim * sizeof(std::uint16_t);
    const std::size_t vectorDim = headDim / Simd::kWidth * Simd::kWidth;
    for (std::size_t p = 0; p < length; ++p) {
        const std::uint16_t *key = keys + p * headDim;
        if (p + kAhead < length) {
            for (std::size_t at = 0; at < rowBytes; at += 64)
                __builtin_prefetch(reinterpret_cast<const char *>(key + kAhead * headDim) + at);
        }
        if (valuesToFetch) {
            for (std::size_t at = 0; at < rowBytes; at += 64)
                __builtin_prefetch(reinterpret_cast<const char *>(valuesToFetch + p * headDim) + at);
        }
        Simd::V acc[H];
#pragma GCC unroll 8
        for (std::size_t h = 0; h < H; ++h)
            acc[h] = Simd::zero();
        for (std::size_t d = 0; d < vectorDim; d += Simd::kWidth) {
            const Simd::V k = Simd::loadF16(key + d);
#pragma GCC unroll 8
            for (std::size_t h = 0; h < H; ++h)
                acc[h] = Simd::fma(Simd::loadF32(queries + h * headDim + d), k, acc[h]);
        }
#pragma GCC unroll 8
        for (std::size_t h = 0; h < H; ++h) {
            float score = Simd::sum(acc[h]);
            for (std::size_t d = vectorDim; d < headDim; ++d)
                score += queries[h * headDim + d] * Simd::f16(key[d]);
            scores[h * length + p] = score;
        }
    }
}

// out[h] = Σ_p weights[h, p] · values[p] for H heads. Two runs of kWidth dimensions at
// a time, so that 2·H sums are under way: one sum alone waits for each multiply-add.
template <std::size_t H>
void weighHeads(const float *weights, std::size_t length, const std::uint16_t *values, std::size_t headDim, float *out,
                std::size_t outStride)
{
    constexpr std::size_t W = Simd::kWidth;
    std::size_t d = 0;
    for (; d + 2 * W <= headDim; d += 2 * W) {
        Simd::V acc[H][2];
#pragma GCC unroll 8
        for (std::size_t h = 0; h < H; ++h)
            acc[h][0] = acc[h][1] = Simd::zero();
        for (std::size_t p = 0; p < length; ++p) {
            const Simd::V v0 = Simd::loadF16(values + p * headDim + d);
            const Simd::V v1 = Simd::loadF16(values + p * headDim + d + W);
#pragma GCC unroll 8
            for (std::size_t h = 0; h < H; ++h) {
                const Simd::V weight = Simd::broadcast(weights[h * length + p]);
                acc[h][0] = Simd::fma(weight, v0, acc[h][0]);
                acc[h][1] = Simd::fma(weight, v1, acc[h][1]);
            }
        }
#pragma GCC unroll 8
        for (std::size_t h = 0; h < H; ++h) {
            Simd::store(out + h * outStride + d, acc[h][0]);
            Simd::store(out + h * outStride + d + W, acc[h][1]);
        }
    }
    for (; d + W <= headDim; d += W) {
        Simd::V acc[H];
#pragma GCC unroll 8
        for (std::size_t h = 0; h < H; ++h)
            acc[h] = Simd::zero();
        for (std::size_t p = 0; p < length; ++p) {
            const Simd::V v = Simd::loadF16(values + p * headDim + d);
#pragma GCC unroll 8
            for (std::size_t h = 0; h < H; ++h)
                acc[h] = Simd::fma(Simd::broadcast(weights[h * length + p]), v, acc[h]);
        }
#pragma GCC unroll 8
        for (std::size_t h = 0; h < H; ++h)
            Simd::store(out + h * outStride + d, acc[h]);
    }
    for (; d < headDim; ++d) {
        for (std::size_t h = 0; h < H; ++h) {
            float total = 0.0f;
            for (std::size_t p = 0; p < length; ++p)
                total += weights[h * length + p] * Simd::f16(values[p * headDim + d]);
            out[h * outStride + d] = total;
        }
    }
}

// Calls fn.template operator()<H>(h) for the heads [0, heads) in groups of four.
template <typename Fn>
void overHeads(std::size_t heads, Fn &&fn)
{
    std::size_t h = 0;
    for (; h + 4 <= heads; h += 4)
        fn.template operator()<4>(h);
    switch (heads - h) {
    case 3: fn.template operator()<3>(h); break;
    case 2: fn.template operator()<2>(h); break;
    case 1: fn.template operator()<1>(h); break;
    default: break;
    }
}

float exponentials(const float *scores, std::size_t length, float scale, float *out, float *largestScaled)
{
    const std::size_t vectorLength = length / Simd::kWidth * Simd::kWidth;
    // The largest score times the scale is the largest scaled score: the scale is positive.
    Simd::V largestScores = Simd::broadcast(scores[0]);
    for (std::size_t p = 0; p < vectorLength; p += Simd::kWidth)
        largestScores = Simd::max(largestScores, Simd::loadF32(scores + p));
    float largest = Simd::reduceMax(largestScores);
    for (std::size_t p = vectorLength; p < length; ++p)
        largest = scores[p] > largest ? scores[p] : largest;
    largest *= scale;
    const Simd::V shift = Simd::broadcast(largest);
    const Simd::V scales = Simd::broadcast(scale);
    Simd::V totals = Simd::zero();
    for (std::size_t p = 0; p < vectorLength; p += Simd::kWidth) {
        const Simd::V e = Simd::exp(Simd::fms(Simd::loadF32(scores + p), scales, shift));
        Simd::store(out + p, e);
        totals = Simd::add(totals, e);
    }
    float total = Simd::sum(totals);
    if (vectorLength < length) {
        float rest[Simd::kWidth] = {};
        for (std::size_t p = vectorLength; p < length; ++p)
            rest[p - vectorLength] = scores[p];
        Simd::store(rest, Simd::exp(Simd::fms(Simd::loadF32(rest), scales, shift)));
        for (std::size_t p = vectorLength; p < length; ++p) {
            out[p] = rest[p - vectorLength];
            total += out[p];
        }
    }
    *largestScaled = largest;
    return total;
}

void attendRun(const float *queries, std::size_t heads, const std::uint16_t *keys, const std::uint16_t *values, std::size_t length,
               std::size_t headDim, float scale, float *scores, float *shares, std::size_t shareStride)
{
    overHeads(heads, [&]<std::size_t H>(std::size_t h) {
        scoreHeads<H>(queries + h * headDim, keys, h == 0 ? values : nullptr, length, headDim, scores + h * length);
    });
    for (std::size_t h = 0; h < heads; ++h) {
        float *score = scores + h * length;
        shares[h * shareStride + 1] = exponentials(score, length, scale, score, shares + h * shareStride);
    }
    overHeads(heads, [&]<std::size_t H>(std::size_t h) {
        weighHeads<H>(scores + h * length, length, values, headDim, shares + h * shareStride + 2, shareStride);
    });
}

void mergeRuns(const float *first, std::size_t runs, std::size_t stride, std::size_t headDim, float *out)
{
    float largest = first[0];
    for (std::size_t r = 1; r < runs; ++r)
        largest = first[r * stride] > largest ? first[r * stride] : largest;
    const std::size_t vectorDim = headDim / Simd::kWidth * Simd::kWidth;
    for (std::size_t d = 0; d < headDim; ++d)
        out[d] = 0.0f;
    float total = 0.0f;
    for (std::size_t r = 0; r < runs; ++r) {
        const float *share = first + r * stride;
        if (share[1] == 0.0f)
            continue;
        float weights[Simd::kWidth];
        Simd::store(weights, Simd::exp(Simd::broadcast(share[0] - largest)));
        const float weight = weights[0];
        total += weight * share[1];
        const Simd::V w = Simd::broadcast(weight);
        for (std::size_t d = 0; d < vectorDim; d += Simd::kWidth)
            Simd::store(out + d, Simd::fma(w, Simd::loadF32(share + 2 + d), Simd::loadF32(out + d)));
        for (std::size_t d = vectorDim; d < headDim; ++d)
            out[d] += weight * share[2 + d];
    }
    for (std::size_t d = 0; d < headDim; ++d)
        out[d] /= total;
}

// R rows of A against C vectors of columns of B: each step of the depth loads the C
// vectors once for the R rows, and broadcasts each row's value once for the C vectors.
template <std::size_t R, std::size_t C>
void multiplyTile(const float *a, std::size_t aStride, const float *b, std::size_t bStride, std::size_t depth, float *y,
                  std::size_t yStride)
{
    Simd::V acc[R][C];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (std::size_t c = 0; c < C; ++c)
            acc[r][c] = Simd::zero();
    for (std::size_t k = 0; k < depth; ++k) {
        Simd::V columns[C];
#pragma GCC unroll 8
        for (std::size_t c = 0; c < C; ++c)
            columns[c] = Simd::loadF32(b + k * bStride + c * Simd::kWidth);
#pragma GCC unroll 8
        for (std::size_t r = 0; r < R; ++r) {
            const Simd::V value = Simd::broadcast(a[r * aStride + k]);
#pragma GCC unroll 8
            for (std::size_t c = 0; c < C; ++c)
                acc[r][c] = Simd::fma(value, columns[c], acc[r][c]);
        }
    }
#pragma GCC unroll 8
    for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (std::size_t c = 0; c < C; ++c)
            Simd::store(y + r * yStride + c * Simd::kWidth, acc[r][c]);
}

// The rows of A in tiles of Simd::kMultiplyRows against C vectors of columns from j.
template <std::size_t C>
void multiplyColumns(const float *a, std::size_t aStride, const float *b, std::size_t bStride, std::size_t rows,
                     std::size_t depth, std::size_t j, float *y, std::size_t yStride)
{
    constexpr std::size_t R = Simd::kMultiplyRows;
    std::size_t r = 0;
    for (; r + R <= rows; r += R)
        multiplyTile<R, C>(a + r * aStride, aStride, b + j, bStride, depth, y + r * yStride + j, yStride);
    for (; r < rows; ++r)
        multiplyTile<1, C>(a + r * aStride, aStride, b + j, bStride, depth, y + r * yStride + j, yStride);
}

void multiply(const float *a, std::size_t aStride, const float *b, std::size_t bStride, std::size_t rows, std::size_t depth,
              std::size_t cols, float *y, std::size_t yStride)
{
    constexpr std::size_t C = Simd::kMultiplyVectors;
    constexpr std::size_t W = Simd::kWidth;
    std::size_t j = 0;
    for (; j + C * W <= cols; j += C * W)
        multiplyColumns<C>(a, aStride, b, bStride, rows, depth, j, y, yStride);
    for (; j + 2 * W <= cols; j += 2 * W)
        multiplyColumns<2>(a, aStride, b, bStride, rows, depth, j, y, yStride);
    for (; j + W <= cols; j += W)
        multiplyColumns<1>(a, aStride, b, bStride, rows, depth, j, y, yStride);
    for (; j < cols; ++j) {
        for (std::size_t r = 0; r < rows; ++r) {
            float total = 0.0f;
            for (std::size_t k = 0; k < depth; ++k)
                total += a[r * aStride + k] * b[k * bStride + j];
            y[r * yStride + j] = total;
        }
    }
}

constexpr QuantizedKernelTable kTable{gemmRows, attendRun, mergeRuns, exponentials, multiply};
