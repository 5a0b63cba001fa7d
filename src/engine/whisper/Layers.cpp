#include "Layers.h"

#include "Blas.h"
#include "VectorMath.h"

#include "common/Half.h"
#include "common/Kernels.h"

#include <algorithm>
#include <cmath>

namespace whisper::layers {

namespace {

// Rows of a product's output per task when adding its bias.
constexpr std::size_t kBiasRows = 16;
// Output blocks of an OpenBLAS product, one per task: [128 × 256] over a 768-wide input
// is 50 MFLOP, about a millisecond of one core, and 1500 positions give 12 row blocks.
constexpr std::size_t kBlasRows = 128;
constexpr std::size_t kBlasColumns = 256;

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
                  engine::ThreadPool& pool)
{
    const engine::WeightMatrix& w = layer.weight;
    const float* weights = static_cast<const float*>(w.data);
    if (w.dtype != engine::DType::F32) {
        widened.resize(w.rows * w.cols);
        pool.parallelFor(w.rows, [&](std::size_t begin, std::size_t end) {
            const auto* source = static_cast<const std::uint16_t*>(w.data) + begin * w.cols;
            if (w.dtype == engine::DType::F16)
                engine::convertF16ToF32(source, widened.data() + begin * w.cols, (end - begin) * w.cols);
            else
                engine::convertBf16ToF32(source, widened.data() + begin * w.cols, (end - begin) * w.cols);
        }, 16);
        weights = widened.data();
    }
    // Blocks of the output, each one OpenBLAS call on one thread; bias added in the task.
    blas::useCallingThread();
    const std::size_t rowBlocks = (n + kBlasRows - 1) / kBlasRows;
    const std::size_t columnBlocks = (w.rows + kBlasColumns - 1) / kBlasColumns;
    pool.parallelFor(rowBlocks * columnBlocks, [&](std::size_t first, std::size_t last) {
        for (std::size_t block = first; block < last; ++block) {
            const std::size_t row = (block / columnBlocks) * kBlasRows, rows = std::min(kBlasRows, n - row);
            const std::size_t column = (block % columnBlocks) * kBlasColumns, columns = std::min(kBlasColumns, w.rows - column);
            float* out = y + row * w.rows + column;
            blas::product(rows, columns, w.cols, 1.0f, x + row * w.cols, w.cols, weights + column * w.cols, w.cols, true, out, w.rows);
            if (layer.bias.empty())
                continue;
            for (std::size_t i = 0; i < rows; ++i)
                for (std::size_t j = 0; j < columns; ++j)
                    out[i * w.rows + j] += layer.bias[column + j];
        }
    });
}

void layerNorm(const LayerNorm& norm, const float* x, std::size_t n, std::size_t width, float* y, engine::ThreadPool& pool)
{
    pool.parallelFor(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const float* in = x + i * width;
            float* out = y + i * width;
            double mean = 0;
            for (std::size_t j = 0; j < width; ++j)
                mean += in[j];
            mean /= static_cast<double>(width);
            double variance = 0;
            for (std::size_t j = 0; j < width; ++j)
                variance += (in[j] - mean) * (in[j] - mean);
            variance /= static_cast<double>(width);
            const auto scale = static_cast<float>(1.0 / std::sqrt(variance + 1e-5));
            const auto centre = static_cast<float>(mean);
            for (std::size_t j = 0; j < width; ++j)
                out[j] = (in[j] - centre) * scale * norm.weight[j] + norm.bias[j];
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

void attentionByMatrices(const float* q, const float* k, const float* v, std::size_t n, std::size_t width,
                         std::size_t heads, float* out, engine::ThreadPool& pool)
{
    const std::size_t headWidth = width / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    // One task per head and block of query rows, each product on its own thread; the
    // head's columns are read in place.
    const std::size_t blocks = (n + kBlasRows - 1) / kBlasRows;
    blas::useCallingThread();
    pool.parallelFor(heads * blocks, [&](std::size_t first, std::size_t last) {
        std::vector<float> scores(kBlasRows * n); // [rows × n]
        for (std::size_t task = first; task < last; ++task) {
            const std::size_t column = (task / blocks) * headWidth;
            const std::size_t row = (task % blocks) * kBlasRows, rows = std::min(kBlasRows, n - row);
            blas::product(rows, n, headWidth, scale, q + row * width + column, width, k + column, width, true, scores.data(), n);
            for (std::size_t i = 0; i < rows; ++i)
                vectormath::softmax(scores.data() + i * n, n);
            blas::product(rows, headWidth, n, 1.0f, scores.data(), n, v + column, width, false, out + row * width + column, width);
        }
    });
}

} // namespace whisper::layers
