#include "Layers.h"

#include "Blas.h"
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

} // namespace

void linear(const Linear& layer, const float* x, std::size_t n, float* y, engine::ThreadPool& pool)
{
    engine::gemm(layer.weight, x, n, y, pool);
    addBias(layer, n, y, pool);
}

void linearByBlas(const Linear& layer, const float* x, std::size_t n, float* y, std::vector<float>& widened,
                  engine::ThreadPool& pool, bool addToY)
{
    const Linear* one[] = {&layer};
    linearsByBlas(one, x, n, y, widened, pool, addToY);
}

void linearsByBlas(std::span<const Linear* const> layers, const float* x, std::size_t n, float* y,
                   std::vector<float>& widened, engine::ThreadPool& pool, bool addToY)
{
    const std::size_t in = layers.front()->weight.cols;
    std::size_t out = 0;
    bool anyBias = false;
    for (const Linear* layer : layers) {
        if (layer->weight.cols != in)
            throw Error("Linear layers of one product must have the same input width.");
        out += layer->weight.rows;
        anyBias = anyBias || !layer->bias.empty();
    }
    // The weights as one f32 matrix [out × in], in place when there is nothing to widen.
    const float* weights = static_cast<const float*>(layers.front()->weight.data);
    if (layers.size() > 1 || layers.front()->weight.dtype != engine::DType::F32) {
        widened.resize(out * in);
        std::size_t first = 0;
        for (const Linear* layer : layers) {
            const engine::WeightMatrix& w = layer->weight;
            float* target = widened.data() + first * in;
            pool.parallelFor(w.rows, [&](std::size_t begin, std::size_t end) {
                const std::size_t count = (end - begin) * in;
                if (w.dtype == engine::DType::F32)
                    std::copy_n(static_cast<const float*>(w.data) + begin * in, count, target + begin * in);
                else if (w.dtype == engine::DType::F16)
                    engine::convertF16ToF32(static_cast<const std::uint16_t*>(w.data) + begin * in, target + begin * in, count);
                else
                    engine::convertBf16ToF32(static_cast<const std::uint16_t*>(w.data) + begin * in, target + begin * in, count);
            }, 16);
            first += w.rows;
        }
        weights = widened.data();
    }
    // OpenBLAS adds the product to C in any case (after clearing it for a zero beta), so
    // the biases go in first instead of in a pass of their own afterwards.
    if (anyBias) {
        pool.parallelFor(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                float* row = y + i * out;
                for (const Linear* layer : layers) {
                    const std::size_t rows = layer->weight.rows;
                    if (layer->bias.empty() && !addToY)
                        std::fill(row, row + rows, 0.0f);
                    for (std::size_t j = 0; j < layer->bias.size(); ++j)
                        row[j] = addToY ? row[j] + layer->bias[j] : layer->bias[j];
                    row += rows;
                }
            }
        }, kBiasRows);
    }
    blas::useThreads(pool.threadCount());
    blas::product(n, out, in, 1.0f, x, in, weights, in, true, y, out, addToY || anyBias);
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

void attention(const float* q, std::size_t nq, const float* k, const float* v, std::size_t nk, std::size_t width,
               std::size_t heads, bool causal, float* out, engine::ThreadPool& pool)
{
    const std::size_t headWidth = width / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    pool.parallelFor(heads * nq, [&](std::size_t begin, std::size_t end) {
        std::vector<float> scores(nk);
        for (std::size_t task = begin; task < end; ++task) {
            const std::size_t h = task / nq, i = task % nq;
            const std::size_t visible = causal ? nk - nq + i + 1 : nk;
            const float* query = q + i * width + h * headWidth;
            for (std::size_t t = 0; t < visible; ++t)
                scores[t] = engine::dotF32(query, k + t * width + h * headWidth, headWidth) * scale;
            vectormath::softmax(scores.data(), visible);
            float* o = out + i * width + h * headWidth;
            std::fill(o, o + headWidth, 0.0f);
            for (std::size_t t = 0; t < visible; ++t) {
                const float* value = v + t * width + h * headWidth;
                for (std::size_t j = 0; j < headWidth; ++j)
                    o[j] += scores[t] * value[j];
            }
        }
    });
}

void HeadMajorCache::assign(const float* k, const float* v, std::size_t n, std::size_t width, std::size_t headCount)
{
    positions = n;
    heads = headCount;
    headWidth = width / headCount;
    keys.resize(n * width);
    valuesT.resize(n * width);
    std::vector<float> row(std::max(n, headWidth));
    for (std::size_t h = 0; h < heads; ++h) {
        std::uint16_t* headKeys = keys.data() + h * n * headWidth;
        std::uint16_t* headValues = valuesT.data() + h * headWidth * n;
        for (std::size_t t = 0; t < n; ++t)
            engine::convertF32ToF16(k + t * width + h * headWidth, headKeys + t * headWidth, headWidth);
        for (std::size_t j = 0; j < headWidth; ++j) {
            for (std::size_t t = 0; t < n; ++t)
                row[t] = v[t * width + h * headWidth + j];
            engine::convertF32ToF16(row.data(), headValues + j * n, n);
        }
    }
}

void attendHead(const float* query, const HeadMajorCache& cache, std::size_t h, float* scores, float* out,
                engine::ThreadPool& pool)
{
    const std::size_t n = cache.positions, hw = cache.headWidth;
    engine::gemv({engine::DType::F16, cache.keys.data() + h * n * hw, n, hw}, query, scores, pool);
    vectormath::softmax(scores, n);
    engine::gemv({engine::DType::F16, cache.valuesT.data() + h * hw * n, hw, n}, scores, out, pool);
}

void attention(const float* q, std::size_t nq, const HeadMajorCache& cache, float* out, engine::ThreadPool& pool)
{
    const std::size_t n = cache.positions, hw = cache.headWidth, width = cache.heads * hw;
    const float scale = 1.0f / std::sqrt(static_cast<float>(hw));
    pool.parallelFor(cache.heads * nq, [&](std::size_t begin, std::size_t end) {
        std::vector<float> query(hw), scores(n);
        for (std::size_t task = begin; task < end; ++task) {
            const std::size_t h = task / nq, i = task % nq;
            for (std::size_t j = 0; j < hw; ++j)
                query[j] = q[i * width + h * hw + j] * scale;
            attendHead(query.data(), cache, h, scores.data(), out + i * width + h * hw, pool);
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
