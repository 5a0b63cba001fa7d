#include "Layers.h"

#include "common/Half.h"
#include "common/Kernels.h"

#include <algorithm>
#include <cmath>

namespace whisper::layers {

namespace {

constexpr float kInverseSqrt2 = 0.70710678118654752f;

void softmaxInPlace(float* values, std::size_t n)
{
    const float top = *std::max_element(values, values + n);
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = std::exp(values[i] - top);
        sum += values[i];
    }
    const float scale = 1.0f / sum;
    for (std::size_t i = 0; i < n; ++i)
        values[i] *= scale;
}

} // namespace

void linear(const Linear& layer, const float* x, std::size_t n, float* y, engine::ThreadPool& pool)
{
    engine::gemm(layer.weight, x, n, y, pool);
    if (layer.bias.empty())
        return;
    const std::size_t out = layer.weight.rows;
    for (std::size_t i = 0; i < n; ++i) {
        float* row = y + i * out;
        for (std::size_t j = 0; j < out; ++j)
            row[j] += layer.bias[j];
    }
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
    pool.parallelFor(count, [x](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * kInverseSqrt2));
    }, 4096);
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
            softmaxInPlace(scores.data(), visible);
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
            // Nested inside this loop, the products run on the calling thread.
            engine::gemv({engine::DType::F16, cache.keys.data() + h * n * hw, n, hw}, query.data(), scores.data(), pool);
            softmaxInPlace(scores.data(), n);
            engine::gemv({engine::DType::F16, cache.valuesT.data() + h * hw * n, hw, n}, scores.data(), out + i * width + h * hw, pool);
        }
    });
}

void attentionByMatrices(const float* q, const float* k, const float* v, std::size_t n, std::size_t width,
                         std::size_t heads, float* out, AttentionScratch& scratch, engine::ThreadPool& pool)
{
    const std::size_t headWidth = width / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    scratch.query.resize(heads * n * headWidth);  // [heads × n × hw], scaled
    scratch.key.resize(heads * n * headWidth);    // [heads × n × hw]
    scratch.valueT.resize(heads * headWidth * n); // [heads × hw × n]
    pool.parallelFor(heads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t h = begin; h < end; ++h) {
            float* query = scratch.query.data() + h * n * headWidth;
            float* key = scratch.key.data() + h * n * headWidth;
            float* valueT = scratch.valueT.data() + h * headWidth * n;
            for (std::size_t t = 0; t < n; ++t) {
                const std::size_t at = t * width + h * headWidth;
                for (std::size_t j = 0; j < headWidth; ++j) {
                    query[t * headWidth + j] = q[at + j] * scale;
                    key[t * headWidth + j] = k[at + j];
                    valueT[j * n + t] = v[at + j];
                }
            }
        }
    });

    // One task per head and block of query rows: its scores [rows × n] stay in the
    // core's cache, and the whole layer is one parallel loop. The products nested in
    // the loop run on the calling thread.
    constexpr std::size_t kRows = 64;
    const std::size_t blocks = (n + kRows - 1) / kRows;
    pool.parallelFor(heads * blocks, [&](std::size_t begin, std::size_t end) {
        std::vector<float> scores(kRows * n), mixed(kRows * headWidth);
        for (std::size_t task = begin; task < end; ++task) {
            const std::size_t h = task / blocks, first = (task % blocks) * kRows, rows = std::min(kRows, n - first);
            const float* query = scratch.query.data() + (h * n + first) * headWidth;
            engine::gemm({engine::DType::F32, scratch.key.data() + h * n * headWidth, n, headWidth}, query, rows, scores.data(), pool);
            for (std::size_t row = 0; row < rows; ++row)
                softmaxInPlace(scores.data() + row * n, n);
            engine::gemm({engine::DType::F32, scratch.valueT.data() + h * headWidth * n, headWidth, n}, scores.data(), rows,
                         mixed.data(), pool);
            for (std::size_t row = 0; row < rows; ++row)
                std::copy_n(mixed.data() + row * headWidth, headWidth, out + (first + row) * width + h * headWidth);
        }
    });
}

} // namespace whisper::layers
