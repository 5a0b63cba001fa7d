#include "Session.h"

#include "Error.h"

#include "common/Half.h"

#include <algorithm>
#include <cmath>

namespace lm {

namespace {

void rmsNorm(const float *x, const std::vector<float> &weight, float eps, float *out, std::size_t n, std::size_t width)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float *row = x + i * width;
        double squares = 0;
        for (std::size_t j = 0; j < width; ++j)
            squares += double(row[j]) * row[j];
        const float scale = 1.0f / std::sqrt(float(squares / double(width)) + eps);
        for (std::size_t j = 0; j < width; ++j)
            out[i * width + j] = row[j] * scale * weight[j];
    }
}

// Rotary positions, the "rotate half" form: dimension j pairs with j + headDim / 2.
void rope(float *heads, std::size_t n, std::size_t headCount, std::size_t headDim, std::size_t firstPosition, float theta)
{
    const std::size_t half = headDim / 2;
    std::vector<float> cosines(half), sines(half);
    for (std::size_t i = 0; i < n; ++i) {
        const double position = double(firstPosition + i);
        for (std::size_t j = 0; j < half; ++j) {
            const double angle = position * std::pow(double(theta), -double(2 * j) / double(headDim));
            cosines[j] = float(std::cos(angle));
            sines[j] = float(std::sin(angle));
        }
        for (std::size_t h = 0; h < headCount; ++h) {
            float *head = heads + (i * headCount + h) * headDim;
            for (std::size_t j = 0; j < half; ++j) {
                const float a = head[j], b = head[j + half];
                head[j] = a * cosines[j] - b * sines[j];
                head[j + half] = b * cosines[j] + a * sines[j];
            }
        }
    }
}

} // namespace

Session::Session(const Model &model, std::size_t contextLimit)
    : m_model(model), m_contextLimit(std::min(contextLimit, model.config().maxPositions)),
      m_keys(model.config().layerCount), m_values(model.config().layerCount)
{
}

void Session::reserveCache(std::size_t positions)
{
    if (positions <= m_cacheCapacity)
        return;
    // Grow in steps so that decoding does not reallocate at every token.
    constexpr std::size_t step = 256;
    const std::size_t capacity = std::min(m_contextLimit, (positions + step - 1) / step * step);
    const std::size_t kvWidth = m_model.config().kvHeadCount * m_model.config().headDim;
    for (auto &keys : m_keys)
        keys.resize(capacity * kvWidth);
    for (auto &values : m_values)
        values.resize(capacity * kvWidth);
    m_cacheCapacity = capacity;
}

void Session::attention(std::size_t layer, std::size_t count)
{
    const auto &c = m_model.config();
    const std::size_t headDim = c.headDim;
    const std::size_t kvWidth = c.kvHeadCount * headDim;
    const std::size_t headsPerKv = c.headCount / c.kvHeadCount;
    const float scale = 1.0f / std::sqrt(float(headDim));
    const std::uint16_t *keys = m_keys[layer].data();
    const std::uint16_t *values = m_values[layer].data();

    auto attend = [&](std::size_t begin, std::size_t end) {
        std::vector<float> scores;
        std::vector<float> value(headDim);
        for (std::size_t item = begin; item < end; ++item) {
            const std::size_t i = item / c.headCount;
            const std::size_t h = item % c.headCount;
            const std::size_t kvOffset = (h / headsPerKv) * headDim;
            const std::size_t visible = m_position + i + 1; // causal: itself and everything before
            const float *query = m_q.data() + (i * c.headCount + h) * headDim;

            scores.resize(visible);
            float maxScore = -INFINITY;
            for (std::size_t p = 0; p < visible; ++p) {
                scores[p] = engine::dotF16(keys + p * kvWidth + kvOffset, query, headDim) * scale;
                maxScore = std::max(maxScore, scores[p]);
            }
            float total = 0;
            for (auto &s : scores) {
                s = std::exp(s - maxScore);
                total += s;
            }
            float *out = m_attn.data() + (i * c.headCount + h) * headDim;
            std::fill(out, out + headDim, 0.0f);
            for (std::size_t p = 0; p < visible; ++p) {
                const float weight = scores[p] / total;
                engine::convertF16ToF32(values + p * kvWidth + kvOffset, value.data(), headDim);
                const float *__restrict v = value.data();
                float *__restrict sum = out;
                for (std::size_t d = 0; d < headDim; ++d)
                    sum[d] += weight * v[d];
            }
        }
    };
    // Short contexts of a few heads are not worth waking the pool for.
    constexpr std::size_t minParallelWork = 1 << 16; // multiply-adds
    const std::size_t items = count * c.headCount;
    if (items * (m_position + count) * headDim * 2 < minParallelWork)
        attend(0, items);
    else
        m_model.pool().parallelFor(items, attend);
}

// Attention of many new positions as matrix products per head and block of queries:
// scores = Q·Kᵀ, then softmax, then P·V. Each block computes the scores it can see
// and multiplies zeros past them.
void Session::blockAttention(std::size_t layer, std::size_t count)
{
    const auto &c = m_model.config();
    const std::size_t headDim = c.headDim;
    const std::size_t kvWidth = c.kvHeadCount * headDim;
    const std::size_t headsPerKv = c.headCount / c.kvHeadCount;
    const std::size_t visible = m_position + count;
    const float scale = 1.0f / std::sqrt(float(headDim));
    auto &pool = m_model.pool();

    const std::uint16_t *keys = m_keys[layer].data();
    const std::uint16_t *values = m_values[layer].data();
    m_keysByHead.resize(c.kvHeadCount * visible * headDim);
    m_valuesByDim.resize(c.kvHeadCount * headDim * visible);
    pool.parallelFor(visible, [&](std::size_t begin, std::size_t end) {
        std::vector<float> row(kvWidth);
        for (std::size_t p = begin; p < end; ++p) {
            for (std::size_t kv = 0; kv < c.kvHeadCount; ++kv)
                engine::convertF16ToF32(keys + p * kvWidth + kv * headDim, m_keysByHead.data() + (kv * visible + p) * headDim,
                                        headDim);
            engine::convertF16ToF32(values + p * kvWidth, row.data(), kvWidth);
            for (std::size_t j = 0; j < kvWidth; ++j)
                m_valuesByDim[j * visible + p] = row[j];
        }
    });

    constexpr std::size_t blockRows = 32; // queries per block
    const std::size_t blocks = (count + blockRows - 1) / blockRows;
    pool.parallelFor(c.headCount * blocks, [&](std::size_t begin, std::size_t end) {
        std::vector<float> queries(blockRows * headDim), scores(blockRows * visible), probabilities(blockRows * visible),
            out(blockRows * headDim);
        for (std::size_t item = begin; item < end; ++item) {
            const std::size_t h = item / blocks;
            const std::size_t kv = h / headsPerKv;
            const std::size_t i0 = (item % blocks) * blockRows;
            const std::size_t rows = std::min(blockRows, count - i0);
            const std::size_t seen = m_position + i0 + rows; // positions the block's last query sees
            for (std::size_t r = 0; r < rows; ++r)
                std::copy_n(m_q.data() + ((i0 + r) * c.headCount + h) * headDim, headDim, queries.data() + r * headDim);

            const engine::WeightMatrix keyMatrix{engine::DType::F32, m_keysByHead.data() + kv * visible * headDim, seen, headDim};
            engine::gemm(keyMatrix, queries.data(), rows, scores.data(), pool); // [rows, seen]
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t sees = m_position + i0 + r + 1; // causal: itself and everything before
                const float *score = scores.data() + r * seen;
                float *probability = probabilities.data() + r * visible;
                float maxScore = -INFINITY;
                for (std::size_t p = 0; p < sees; ++p)
                    maxScore = std::max(maxScore, score[p] * scale);
                float total = 0;
                for (std::size_t p = 0; p < sees; ++p) {
                    probability[p] = std::exp(score[p] * scale - maxScore);
                    total += probability[p];
                }
                for (std::size_t p = 0; p < sees; ++p)
                    probability[p] /= total;
                std::fill(probability + sees, probability + visible, 0.0f);
            }
            const engine::WeightMatrix valueMatrix{engine::DType::F32, m_valuesByDim.data() + kv * headDim * visible, headDim,
                                                   visible};
            engine::gemm(valueMatrix, probabilities.data(), rows, out.data(), pool); // [rows, headDim]
            for (std::size_t r = 0; r < rows; ++r)
                std::copy_n(out.data() + r * headDim, headDim, m_attn.data() + ((i0 + r) * c.headCount + h) * headDim);
        }
    });
}

const std::vector<float> &Session::forward(std::span<const TokenId> tokens)
{
    const auto &c = m_model.config();
    const std::size_t n = tokens.size();
    if (n == 0)
        throw Error("nothing to run through the model");
    if (m_position + n > m_contextLimit)
        throw Error("the text does not fit the model's context of " + std::to_string(m_contextLimit) + " tokens");
    for (TokenId token : tokens)
        if (token < 0 || static_cast<std::size_t>(token) >= c.vocabSize)
            throw Error("token " + std::to_string(token) + " lies outside the model's vocabulary");
    reserveCache(m_position + n);

    const std::size_t hidden = c.hiddenSize;
    const std::size_t qWidth = c.headCount * c.headDim;
    const std::size_t kvWidth = c.kvHeadCount * c.headDim;
    auto &pool = m_model.pool();
    m_x.resize(n * hidden);
    m_normed.resize(n * hidden);
    m_q.resize(n * qWidth);
    m_k.resize(n * kvWidth);
    m_v.resize(n * kvWidth);
    m_attn.resize(n * qWidth);
    m_proj.resize(n * hidden);
    m_gate.resize(n * c.intermediateSize);
    m_up.resize(n * c.intermediateSize);

    // The element-wise steps of a prefill step over the pool by positions; fn(first, count).
    auto overRows = [&](auto &&fn) {
        if (n == 1)
            fn(0, 1);
        else
            pool.parallelFor(n, [&](std::size_t begin, std::size_t end) { fn(begin, end - begin); });
    };

    // Embed the tokens.
    for (std::size_t i = 0; i < n; ++i)
        m_model.embedding().row(static_cast<std::size_t>(tokens[i]), m_x.data() + i * hidden);

    for (std::size_t l = 0; l < c.layerCount; ++l) {
        const DecoderLayer &layer = m_model.layers()[l];

        // Attention: project, rotate, append to the cache, attend, project back.
        overRows([&](std::size_t i, std::size_t rows) {
            rmsNorm(m_x.data() + i * hidden, layer.inputNorm, c.rmsNormEps, m_normed.data() + i * hidden, rows, hidden);
        });
        const std::pair<const Linear *, float *> qkv[] = {{&layer.q, m_q.data()}, {&layer.k, m_k.data()}, {&layer.v, m_v.data()}};
        Linear::applyShared(qkv, m_normed.data(), n, pool);
        overRows([&](std::size_t i, std::size_t rows) {
            rope(m_q.data() + i * qWidth, rows, c.headCount, c.headDim, m_position + i, c.ropeTheta);
            rope(m_k.data() + i * kvWidth, rows, c.kvHeadCount, c.headDim, m_position + i, c.ropeTheta);
        });
        engine::convertF32ToF16(m_k.data(), m_keys[l].data() + m_position * kvWidth, n * kvWidth);
        engine::convertF32ToF16(m_v.data(), m_values[l].data() + m_position * kvWidth, n * kvWidth);
        // Many positions share the cache's keys and values: matrix products pay off.
        if (n >= 8)
            blockAttention(l, n);
        else
            attention(l, n);
        layer.o.apply(m_attn.data(), n, m_proj.data(), pool);
        overRows([&](std::size_t i, std::size_t rows) {
            for (std::size_t j = i * hidden; j < (i + rows) * hidden; ++j)
                m_x[j] += m_proj[j];
        });

        // MLP: down(silu(gate(x)) * up(x)).
        overRows([&](std::size_t i, std::size_t rows) {
            rmsNorm(m_x.data() + i * hidden, layer.postAttentionNorm, c.rmsNormEps, m_normed.data() + i * hidden, rows, hidden);
        });
        const std::pair<const Linear *, float *> gateUp[] = {{&layer.gate, m_gate.data()}, {&layer.up, m_up.data()}};
        Linear::applyShared(gateUp, m_normed.data(), n, pool);
        overRows([&](std::size_t i, std::size_t rows) {
            for (std::size_t j = i * c.intermediateSize; j < (i + rows) * c.intermediateSize; ++j) {
                const float g = m_gate[j];
                m_gate[j] = g / (1.0f + std::exp(-g)) * m_up[j];
            }
        });
        layer.down.apply(m_gate.data(), n, m_proj.data(), pool);
        overRows([&](std::size_t i, std::size_t rows) {
            for (std::size_t j = i * hidden; j < (i + rows) * hidden; ++j)
                m_x[j] += m_proj[j];
        });
    }
    m_position += n;

    // Logits of the last position only: that is all generation needs.
    rmsNorm(m_x.data() + (n - 1) * hidden, m_model.finalNorm(), c.rmsNormEps, m_normed.data(), 1, hidden);
    m_logits.resize(c.vocabSize);
    m_model.outputHead().apply(m_normed.data(), 1, m_logits.data(), pool);
    return m_logits;
}

} // namespace lm
