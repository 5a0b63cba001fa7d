#include "Layers.h"

#include "Error.h"
#include "VectorMath.h"

#include "common/Half.h"
#include "common/Kernels.h"

#include <algorithm>
#include <cmath>

namespace whisper::layers {

namespace {

// Rows of a product's output per task when adding its bias.
constexpr std::size_t kBiasRows = 16;
// Query rows per attention task: their slice of the scores and of one head's values
// fit the first-level cache during each pass of vectormath::multiply().
constexpr std::size_t kAttentionRows = 64;
// The scores' columns are computed in whole tiles of the widest product.
constexpr std::size_t kScoreColumns = 64;

void addBias(const Linear& layer, std::size_t n, float* y, engine::ThreadPool& pool)
{
    if (layer.bias.empty())
        return;
    const std::size_t out = layer.weight.rows;
    pool.parallelFor(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            float* row = y + i * out;
            for (std::size_t j = 0; j < out; ++j)
                row[j] += layer.bias[j];
        }
    }, kBiasRows);
}

// Products by panels: a task computes kTaskRows rows of kTaskPanels panels, in passes of
// kPanelDepth inner-dimension steps; a pass's slice of one panel (64 KB) stays in the
// second-level cache while every row of the task meets it, and the task's rows of the
// input (96 KB) while each of its panels does. Small enough tasks to keep eight threads
// busy to the end of the encoder's narrowest product.
constexpr std::size_t kTaskRows = 96;
constexpr std::size_t kTaskPanels = 2;
constexpr std::size_t kPanelDepth = 256;
// Weights widened per task while laying out panels: a block of [kPanelColumns ×
// kLayoutColumns] floats, 16 KB, stays in the first-level cache while it is transposed.
constexpr std::size_t kLayoutColumns = 64;
using vectormath::kPanelColumns;

// The concatenated layers' weights [out × in] as panels [in × kPanelColumns] (zeros past
// `out`), followed by their biases [panels · kPanelColumns] (zeros where a layer has
// none). With taps > 1, panel row t · channels + c holds the weights' column c · taps + t.
void layOutPanels(std::span<const Linear* const> layers, std::size_t in, std::size_t out, std::size_t taps,
                  std::vector<float>& panels, engine::ThreadPool& pool)
{
    const std::size_t panelCount = (out + kPanelColumns - 1) / kPanelColumns;
    const std::size_t columns = panelCount * kPanelColumns;
    panels.resize(columns * in + columns);
    float* biases = panels.data() + columns * in;
    std::fill(biases, biases + columns, 0.0f);
    std::size_t offset = 0;
    for (const Linear* layer : layers) {
        std::copy(layer->bias.begin(), layer->bias.end(), biases + offset);
        offset += layer->weight.rows;
    }
    // One task per panel and block of input columns: a block of its weights is widened
    // row by row, then written out column by column, each a row of the panel.
    const std::size_t channels = in / taps;
    const std::size_t blocks = (in + kLayoutColumns - 1) / kLayoutColumns;
    pool.parallelFor(panelCount * blocks, [&](std::size_t begin, std::size_t end) {
        float block[kPanelColumns][kLayoutColumns];
        for (std::size_t task = begin; task < end; ++task) {
            const std::size_t q = task / blocks, first = (task % blocks) * kLayoutColumns;
            const std::size_t count = std::min(kLayoutColumns, in - first);
            for (std::size_t j = 0; j < kPanelColumns; ++j) {
                // Output column o is row o − (the outputs before it) of the layer that holds it.
                std::size_t o = q * kPanelColumns + j;
                auto layer = layers.begin();
                while (layer != layers.end() && o >= (*layer)->weight.rows)
                    o -= (*layer++)->weight.rows;
                if (layer == layers.end()) {
                    std::fill_n(block[j], count, 0.0f);
                    continue;
                }
                const engine::WeightMatrix& w = (*layer)->weight;
                const std::size_t at = o * in + first;
                if (w.dtype == engine::DType::F32)
                    std::copy_n(static_cast<const float*>(w.data) + at, count, block[j]);
                else if (w.dtype == engine::DType::F16)
                    engine::convertF16ToF32(static_cast<const std::uint16_t*>(w.data) + at, block[j], count);
                else
                    engine::convertBf16ToF32(static_cast<const std::uint16_t*>(w.data) + at, block[j], count);
            }
            float* panel = panels.data() + q * in * kPanelColumns;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t column = first + i;
                float* row = panel + ((column % taps) * channels + column / taps) * kPanelColumns;
                for (std::size_t j = 0; j < kPanelColumns; ++j)
                    row[j] = block[j][i];
            }
        }
    });
}

void productByPanels(std::span<const Linear* const> layers, const float* x, std::size_t stride, std::size_t taps,
                     std::size_t n, float* y, std::vector<float>& panels, engine::ThreadPool& pool, Output output)
{
    const std::size_t in = layers.front()->weight.cols;
    std::size_t out = 0;
    for (const Linear* layer : layers) {
        if (layer->weight.cols != in)
            throw Error("Linear layers of one product must have the same input width.");
        out += layer->weight.rows;
    }
    layOutPanels(layers, in, out, taps, panels, pool);
    const std::size_t panelCount = (out + kPanelColumns - 1) / kPanelColumns;
    const float* biases = panels.data() + panelCount * kPanelColumns * in;
    const std::size_t rowBlocks = (n + kTaskRows - 1) / kTaskRows;
    const std::size_t panelGroups = (panelCount + kTaskPanels - 1) / kTaskPanels;
    // Consecutive tasks share their panels, which stay in cache meanwhile.
    pool.parallelFor(panelGroups * rowBlocks, [&](std::size_t begin, std::size_t end) {
        // The last panel's columns past `out` go here instead of into y.
        std::vector<float> edge;
        for (std::size_t task = begin; task < end; ++task) {
            const std::size_t row = (task % rowBlocks) * kTaskRows, rows = std::min(kTaskRows, n - row);
            const std::size_t firstPanel = (task / rowBlocks) * kTaskPanels;
            const std::size_t lastPanel = std::min(panelCount, firstPanel + kTaskPanels);
            for (std::size_t p = 0; p < in; p += kPanelDepth) {
                const std::size_t depth = std::min(kPanelDepth, in - p);
                const bool firstPass = p == 0, lastPass = p + depth == in;
                for (std::size_t q = firstPanel; q < lastPanel; ++q) {
                    const std::size_t column = q * kPanelColumns, valid = std::min(kPanelColumns, out - column);
                    float* target = y + row * out + column;
                    std::size_t ldc = out;
                    if (valid < kPanelColumns) {
                        edge.resize(rows * kPanelColumns);
                        if (firstPass && output == Output::AddTo)
                            for (std::size_t i = 0; i < rows; ++i)
                                std::copy_n(target + i * out, valid, edge.data() + i * kPanelColumns);
                        target = edge.data();
                        ldc = kPanelColumns;
                    }
                    vectormath::panelProduct(rows, depth, x + row * stride + p, stride, panels.data() + column * in + p * kPanelColumns,
                                             target, ldc, !firstPass || output == Output::AddTo,
                                             firstPass ? biases + column : nullptr, lastPass && output == Output::Gelu);
                    if (valid < kPanelColumns && lastPass)
                        for (std::size_t i = 0; i < rows; ++i)
                            std::copy_n(edge.data() + i * kPanelColumns, valid, y + (row + i) * out + column);
                }
            }
        }
    });
}

} // namespace

void linear(const Linear& layer, const float* x, std::size_t n, float* y, engine::ThreadPool& pool)
{
    engine::gemm(layer.weight, x, n, y, pool);
    addBias(layer, n, y, pool);
}

void linearByPanels(const Linear& layer, const float* x, std::size_t n, float* y, std::vector<float>& panels,
                    engine::ThreadPool& pool, Output output)
{
    const Linear* one[] = {&layer};
    productByPanels(one, x, layer.weight.cols, 1, n, y, panels, pool, output);
}

void linearsByPanels(std::span<const Linear* const> layers, const float* x, std::size_t n, float* y,
                     std::vector<float>& panels, engine::ThreadPool& pool, Output output)
{
    productByPanels(layers, x, layers.front()->weight.cols, 1, n, y, panels, pool, output);
}

void convolutionByPanels(const Linear& layer, const float* x, std::size_t stride, std::size_t taps, std::size_t n, float* y,
                         std::vector<float>& panels, engine::ThreadPool& pool, Output output)
{
    if (layer.weight.cols % taps != 0)
        throw Error("A convolution's weights must hold whole kernels.");
    const Linear* one[] = {&layer};
    productByPanels(one, x, stride, taps, n, y, panels, pool, output);
}

void layerNorm(const LayerNorm& norm, const float* x, std::size_t n, std::size_t width, float* y, engine::ThreadPool& pool)
{
    // The sums through the vectorised dot product: the mean as the row's dot with ones,
    // the variance as the centred row's dot with itself (centred first, so that a large
    // mean costs no precision).
    const std::vector<float> ones(width, 1.0f);
    const float inverseWidth = 1.0f / static_cast<float>(width);
    pool.parallelFor(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const float* in = x + i * width;
            float* out = y + i * width;
            const float mean = engine::dotF32(in, ones.data(), width) * inverseWidth;
            for (std::size_t j = 0; j < width; ++j)
                out[j] = in[j] - mean;
            const float variance = engine::dotF32(out, out, width) * inverseWidth;
            const float scale = 1.0f / std::sqrt(variance + 1e-5f);
            for (std::size_t j = 0; j < width; ++j)
                out[j] = out[j] * scale * norm.weight[j] + norm.bias[j];
        }
    }, 16);
}

void gelu(float* x, std::size_t count, engine::ThreadPool& pool)
{
    pool.parallelFor(count, [x](std::size_t begin, std::size_t end) { vectormath::gelu(x + begin, end - begin); }, 4096);
}

void HeadRows::store(const float* x, std::size_t n, std::size_t heads, std::size_t first) const
{
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t h = 0; h < heads; ++h)
            std::copy_n(x + (i * heads + h) * headWidth, headWidth, row(h, first + i));
}

void attention(const float* q, std::size_t nq, const HeadRows& k, const HeadRows& v, std::size_t nk, std::size_t heads,
               bool causal, float* out, engine::ThreadPool& pool)
{
    const std::size_t headWidth = k.headWidth, width = heads * headWidth;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    pool.parallelFor(heads * nq, [&](std::size_t begin, std::size_t end) {
        std::vector<float> query(headWidth), scores(nk), mixed(headWidth);
        for (std::size_t task = begin; task < end; ++task) {
            const std::size_t h = task / nq, i = task % nq;
            const std::size_t visible = causal ? nk - nq + i + 1 : nk;
            for (std::size_t j = 0; j < headWidth; ++j)
                query[j] = q[i * width + h * headWidth + j] * scale;
            const AttentionPart part = attendRows(query.data(), k.row(h, 0), v.row(h, 0), visible, headWidth, scores.data(),
                                                  mixed.data(), pool);
            combineParts(&part, mixed.data(), 1, headWidth, out + i * width + h * headWidth);
        }
    });
}

void HeadMajorCache::assign(const float* k, const float* v, std::size_t n, std::size_t width, std::size_t headCount)
{
    positions = n;
    heads = headCount;
    headWidth = width / headCount;
    const std::size_t blockCount = (n + kMaxBlockPositions - 1) / kMaxBlockPositions;
    blockPositions = blockCount == 0 ? 0 : ((n + blockCount - 1) / blockCount + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    keys.assign(heads * blocks() * blockSize(), 0);
    valuesT.assign(keys.size(), 0);
    std::vector<float> row(blockPositions);
    for (std::size_t h = 0; h < heads; ++h) {
        for (std::size_t b = 0; b < blocks(); ++b) {
            const std::size_t first = b * blockPositions, length = std::min(blockPositions, n - first);
            std::uint16_t* blockKeys = keys.data() + (h * blocks() + b) * blockSize();
            std::uint16_t* blockValues = valuesT.data() + (h * blocks() + b) * blockSize();
            for (std::size_t t = 0; t < length; ++t)
                engine::convertF32ToF16(k + (first + t) * width + h * headWidth, blockKeys + t * headWidth, headWidth);
            for (std::size_t j = 0; j < headWidth; ++j) {
                for (std::size_t t = 0; t < length; ++t)
                    row[t] = v[(first + t) * width + h * headWidth + j];
                engine::convertF32ToF16(row.data(), blockValues + j * blockPositions, length);
            }
        }
    }
}

namespace {

// Turns the scores into their exponentials less the largest; that and their sum.
AttentionPart exponentiateScores(float* scores, std::size_t n)
{
    const float max = *std::max_element(scores, scores + n);
    return {max, vectormath::exponentiate(scores, n)};
}

} // namespace

AttentionPart attendBlock(const float* query, const HeadMajorCache& cache, std::size_t h, std::size_t b, float* scores,
                          float* mixed, engine::ThreadPool& pool)
{
    const std::size_t hw = cache.headWidth, block = cache.blockPositions;
    const std::size_t length = std::min(block, cache.positions - b * block);
    const std::size_t offset = (h * cache.blocks() + b) * cache.blockSize();
    engine::gemv({engine::DType::F16, cache.keys.data() + offset, length, hw}, query, scores, pool);
    const AttentionPart part = exponentiateScores(scores, length);
    // The values past the last position are zeros, and so are their weights.
    std::fill(scores + length, scores + block, 0.0f);
    engine::gemv({engine::DType::F16, cache.valuesT.data() + offset, hw, block}, scores, mixed, pool);
    return part;
}

AttentionPart attendRows(const float* query, const float* keys, const float* values, std::size_t length, std::size_t headWidth,
                         float* scores, float* mixed, engine::ThreadPool& pool)
{
    engine::gemv({engine::DType::F32, keys, length, headWidth}, query, scores, pool);
    const AttentionPart part = exponentiateScores(scores, length);
    // mixed = Σ scores[t] · values[t], in slices of a fixed width that the compiler
    // vectorises.
    constexpr std::size_t kSlice = 16;
    float* __restrict sum = mixed;
    std::size_t j = 0;
    for (; j + kSlice <= headWidth; j += kSlice) {
        float slice[kSlice] = {};
        for (std::size_t t = 0; t < length; ++t) {
            const float* __restrict value = values + t * headWidth + j;
            for (std::size_t c = 0; c < kSlice; ++c)
                slice[c] += scores[t] * value[c];
        }
        std::copy_n(slice, kSlice, sum + j);
    }
    for (; j < headWidth; ++j) {
        float total = 0;
        for (std::size_t t = 0; t < length; ++t)
            total += scores[t] * values[t * headWidth + j];
        sum[j] = total;
    }
    return part;
}

void combineParts(const AttentionPart* parts, const float* mixed, std::size_t count, std::size_t headWidth, float* out)
{
    float top = parts[0].max;
    for (std::size_t i = 1; i < count; ++i)
        top = std::max(top, parts[i].max);
    float sum = 0;
    std::fill(out, out + headWidth, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const float weight = std::exp(parts[i].max - top);
        sum += weight * parts[i].sum;
        for (std::size_t j = 0; j < headWidth; ++j)
            out[j] += weight * mixed[i * headWidth + j];
    }
    for (std::size_t j = 0; j < headWidth; ++j)
        out[j] /= sum;
}

void attention(const float* q, std::size_t nq, const HeadMajorCache& cache, float* out, engine::ThreadPool& pool)
{
    const std::size_t hw = cache.headWidth, width = cache.heads * hw, blocks = cache.blocks();
    const float scale = 1.0f / std::sqrt(static_cast<float>(hw));
    pool.parallelFor(cache.heads * nq, [&](std::size_t begin, std::size_t end) {
        std::vector<float> query(hw), scores(cache.blockPositions), mixed(blocks * hw);
        std::vector<AttentionPart> parts(blocks);
        for (std::size_t task = begin; task < end; ++task) {
            const std::size_t h = task / nq, i = task % nq;
            for (std::size_t j = 0; j < hw; ++j)
                query[j] = q[i * width + h * hw + j] * scale;
            for (std::size_t b = 0; b < blocks; ++b)
                parts[b] = attendBlock(query.data(), cache, h, b, scores.data(), mixed.data() + b * hw, pool);
            combineParts(parts.data(), mixed.data(), blocks, hw, out + i * width + h * hw);
        }
    });
}

void attentionByMatrices(const float* q, const float* k, const float* v, std::size_t inputStride, std::size_t n,
                         std::size_t width, std::size_t heads, float* out, std::vector<float>& scratch, engine::ThreadPool& pool)
{
    const std::size_t headWidth = width / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    // The keys transposed, [width × stride], so that head h's scores [rows × columns]
    // are the product of its queries with rows h·headWidth onwards, and the values head
    // by head, [heads × n × headWidth], so that a head's rows are contiguous. Row
    // strides of a power of two times a cache line would map the rows of a product's
    // slice to a few cache sets; one line more spreads them.
    const std::size_t columns = (n + kScoreColumns - 1) / kScoreColumns * kScoreColumns;
    const std::size_t stride = columns + 16;
    scratch.resize(width * stride + n * width);
    float* keysT = scratch.data();
    float* values = keysT + width * stride;
    pool.parallelFor(width, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = 0; t < n; ++t)
            for (std::size_t c = begin; c < end; ++c)
                keysT[c * stride + t] = k[t * inputStride + c];
        for (std::size_t c = begin; c < end; ++c)
            std::fill(keysT + c * stride + n, keysT + (c + 1) * stride, 0.0f);
    }, 16);
    pool.parallelFor(heads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t h = begin; h < end; ++h)
            for (std::size_t t = 0; t < n; ++t)
                std::copy_n(v + t * inputStride + h * headWidth, headWidth, values + (h * n + t) * headWidth);
    });
    // One task per head and block of query rows; a head's keys and values stay in cache
    // across its blocks.
    const std::size_t blocks = (n + kAttentionRows - 1) / kAttentionRows;
    pool.parallelFor(heads * blocks, [&](std::size_t first, std::size_t last) {
        std::vector<float> scores(kAttentionRows * stride); // [rows × stride]
        for (std::size_t task = first; task < last; ++task) {
            const std::size_t h = task / blocks;
            const std::size_t row = (task % blocks) * kAttentionRows, rows = std::min(kAttentionRows, n - row);
            vectormath::multiply(rows, columns, headWidth, scale, q + row * inputStride + h * headWidth, inputStride,
                                 keysT + h * headWidth * stride, stride, scores.data(), stride);
            // The softmax's division is applied to the mixed values, headWidth per row instead of n.
            float sums[kAttentionRows];
            for (std::size_t i = 0; i < rows; ++i)
                sums[i] = vectormath::exponentiate(scores.data() + i * stride, n);
            float* mixed = out + row * width + h * headWidth;
            vectormath::multiply(rows, headWidth, n, 1.0f, scores.data(), stride, values + h * n * headWidth, headWidth, mixed, width);
            for (std::size_t i = 0; i < rows; ++i)
                for (std::size_t j = 0; j < headWidth; ++j)
                    mixed[i * width + j] /= sums[i];
        }
    });
}

} // namespace whisper::layers
