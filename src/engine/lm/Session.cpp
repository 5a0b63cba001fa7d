#include "Session.h"

#include "Error.h"
#include "QuantizedKernelTable.h"

#include "common/Half.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <sys/mman.h>
#include <unistd.h>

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
// The angles of n positions from firstPosition, [n, headDim / 2] cosines then sines;
// every layer uses the same ones.
void rotaryAngles(std::size_t n, std::size_t firstPosition, std::size_t headDim, float theta, std::vector<float> &cosines,
                  std::vector<float> &sines)
{
    const std::size_t half = headDim / 2;
    cosines.resize(n * half);
    sines.resize(n * half);
    for (std::size_t i = 0; i < n; ++i) {
        const double position = double(firstPosition + i);
        for (std::size_t j = 0; j < half; ++j) {
            const double angle = position * std::pow(double(theta), -double(2 * j) / double(headDim));
            cosines[i * half + j] = float(std::cos(angle));
            sines[i * half + j] = float(std::sin(angle));
        }
    }
}

// Rotates the heads of positions [first, first + rows) by their angles.
void rope(float *heads, std::size_t first, std::size_t rows, std::size_t headCount, std::size_t headDim,
          const std::vector<float> &cosines, const std::vector<float> &sines)
{
    const std::size_t half = headDim / 2;
    for (std::size_t i = first; i < first + rows; ++i) {
        const float *cosine = cosines.data() + i * half;
        const float *sine = sines.data() + i * half;
        for (std::size_t h = 0; h < headCount; ++h) {
            float *head = heads + (i * headCount + h) * headDim;
            for (std::size_t j = 0; j < half; ++j) {
                const float a = head[j], b = head[j + half];
                head[j] = a * cosine[j] - b * sine[j];
                head[j + half] = b * cosine[j] + a * sine[j];
            }
        }
    }
}

// From this many new positions on, attention runs as matrix products (blockAttention).
constexpr std::size_t kMinPositionsForBlocks = 8;

std::size_t cacheBytes(const ModelConfig &c, std::size_t positions)
{
    return 2 * c.layerCount * c.kvHeadCount * positions * c.headDim * sizeof(std::uint16_t);
}

} // namespace

void CacheUnmap::operator()(std::uint16_t *cache) const
{
    ::munmap(cache, bytes);
}

Session::Session(const Model &model, std::size_t contextLimit)
    : m_model(model), m_contextLimit(std::min(contextLimit, model.config().maxPositions))
{
    // Address space only: pages are backed as backCache() asks or as they are written.
    const std::size_t bytes = cacheBytes(model.config(), m_contextLimit);
    void *cache = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (cache == MAP_FAILED)
        throw Error("cannot reserve " + std::to_string(bytes >> 20) + " MiB for the key-value cache of "
                    + std::to_string(m_contextLimit) + " positions");
    m_cache = std::unique_ptr<std::uint16_t[], CacheUnmap>(static_cast<std::uint16_t *>(cache), CacheUnmap{bytes});
}

void Session::backCache(std::size_t positions)
{
    if (positions <= m_backedPositions)
        return;
    // Steps of 256 positions: a page fault per page costs far more than one call per
    // buffer and step (on virtual machines above all), and decoding would take one every
    // 16 tokens in each of the 2 · layers · kvHeads buffers.
    constexpr std::size_t step = 256;
    const std::size_t target = std::min(m_contextLimit, (positions + step - 1) / step * step);
    const auto &c = m_model.config();
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t buffers = 2 * c.layerCount * c.kvHeadCount;
    for (std::size_t b = 0; b < buffers; ++b) {
        const auto begin = reinterpret_cast<std::uintptr_t>(keys(b) + m_backedPositions * c.headDim) / page * page;
        const auto end = reinterpret_cast<std::uintptr_t>(keys(b) + target * c.headDim);
        // Without MADV_POPULATE_WRITE (Linux before 5.14) the pages fault in as they are written.
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
    }
    m_backedPositions = target;
}

std::uint16_t *Session::keys(std::size_t cache) const
{
    return m_cache.get() + cache * m_contextLimit * m_model.config().headDim;
}

std::uint16_t *Session::values(std::size_t cache) const
{
    return keys(m_model.config().layerCount * m_model.config().kvHeadCount + cache);
}

// Attention of a few new positions, split over the cache so that every thread has a
// part even for one position: a task takes one query position, one key-value head with
// the query heads that share it, and one run of cached positions, and leaves a share per
// head (its largest score, its sum of exponentials and its weighted sum of values). The
// task that finishes the last run of a position and key-value head merges the shares of
// its query heads, so that no thread waits for the caller to merge them all.
void Session::attention(std::size_t layer, std::size_t count)
{
    const auto &c = m_model.config();
    const std::size_t headDim = c.headDim;
    const std::size_t headsPerKv = c.headCount / c.kvHeadCount;
    const float scale = 1.0f / std::sqrt(float(headDim));
    // Runs of about 128 cached positions, as many as make the tasks a multiple of the
    // threads, so that each thread takes an equal share.
    const std::size_t visibleAll = m_position + count;
    const std::size_t tasksPerRun = count * c.kvHeadCount;
    const std::size_t threads = m_model.pool().threadCount();
    const std::size_t runUnit = threads / std::gcd(threads, tasksPerRun);
    const std::size_t fewestRuns = (visibleAll + 127) / 128;
    const std::size_t evenRuns = (fewestRuns + runUnit - 1) / runUnit * runUnit;
    const std::size_t runLength = (visibleAll + evenRuns - 1) / evenRuns; // cached positions per task
    const std::size_t runs = (visibleAll + runLength - 1) / runLength;
    const std::size_t shareSize = 2 + headDim;
    const std::size_t tasks = count * c.kvHeadCount * runs;
    m_shares.resize(tasks * headsPerKv * shareSize);
    const std::size_t groups = count * c.kvHeadCount; // of runs, one per position and key-value head
    if (m_pendingRunsSize < groups) {
        m_pendingRuns = std::make_unique<std::atomic<std::size_t>[]>(groups);
        m_pendingRunsSize = groups;
    }
    for (std::size_t g = 0; g < groups; ++g)
        m_pendingRuns[g].store(runs, std::memory_order_relaxed);

    const auto &kernels = kernels::quantizedKernels(m_model.kernelLevel());
    // The attention of the query heads of group g (position i, key-value head kv) from
    // the shares of its runs.
    auto merge = [&](std::size_t g) {
        const std::size_t i = g / c.kvHeadCount, kv = g % c.kvHeadCount;
        for (std::size_t h = kv * headsPerKv; h < (kv + 1) * headsPerKv; ++h) {
            const float *first = m_shares.data() + (g * runs * headsPerKv + h % headsPerKv) * shareSize;
            const std::size_t stride = headsPerKv * shareSize; // to the same head's share of the next run
            kernels.mergeRuns(first, runs, stride, headDim, m_attn.data() + (i * c.headCount + h) * headDim);
        }
    };
    auto attend = [&](std::size_t begin, std::size_t end) {
        thread_local std::vector<float> scores;
        scores.resize(headsPerKv * runLength);
        for (std::size_t task = begin; task < end; ++task) {
            const std::size_t i = task / (c.kvHeadCount * runs);
            const std::size_t kv = task / runs % c.kvHeadCount;
            const std::size_t first = task % runs * runLength;
            const std::size_t visible = m_position + i + 1; // causal: itself and everything before
            const std::size_t length = first < visible ? std::min(runLength, visible - first) : 0;
            float *shares = m_shares.data() + task * headsPerKv * shareSize;
            if (length == 0) {
                for (std::size_t g = 0; g < headsPerKv; ++g) {
                    shares[g * shareSize] = -INFINITY;
                    shares[g * shareSize + 1] = 0.0f;
                }
            } else {
                const std::size_t cache = layer * c.kvHeadCount + kv;
                // The query heads of this key-value head are adjacent: scores [headsPerKv, length].
                const float *queries = m_q.data() + (i * c.headCount + kv * headsPerKv) * headDim;
                kernels.attendRun(queries, headsPerKv, keys(cache) + first * headDim, values(cache) + first * headDim,
                                  length, headDim, scale, scores.data(), shares, shareSize);
            }
            const std::size_t group = task / runs;
            if (m_pendingRuns[group].fetch_sub(1, std::memory_order_acq_rel) == 1)
                merge(group);
        }
    };
    // Short contexts are not worth waking the pool for.
    constexpr std::size_t minParallelWork = 1 << 16; // multiply-adds
    if (count * c.headCount * (m_position + count) * headDim * 2 < minParallelWork)
        attend(0, tasks);
    else
        m_model.pool().parallelFor(tasks, attend);
}

// Attention of many new positions as matrix products per head and block of queries:
// scores = Q·Kᵀ, then softmax, then P·V, over the positions the block's last query
// sees; the earlier queries' probabilities past their own positions are zero.
void Session::blockAttention(std::size_t layer, std::size_t count)
{
    const auto &c = m_model.config();
    const std::size_t headDim = c.headDim;
    const std::size_t headsPerKv = c.headCount / c.kvHeadCount;
    const std::size_t qWidth = c.headCount * headDim;
    const std::size_t visible = m_position + count;
    const float scale = 1.0f / std::sqrt(float(headDim));
    auto &pool = m_model.pool();

    m_keysByDim.resize(c.kvHeadCount * headDim * visible);
    m_values.resize(c.kvHeadCount * visible * headDim);
    pool.parallelFor(visible, [&](std::size_t begin, std::size_t end) {
        std::vector<float> rows((end - begin) * headDim);
        for (std::size_t kv = 0; kv < c.kvHeadCount; ++kv) {
            const std::size_t cache = layer * c.kvHeadCount + kv;
            engine::convertF16ToF32(values(cache) + begin * headDim, m_values.data() + (kv * visible + begin) * headDim,
                                    (end - begin) * headDim);
            engine::convertF16ToF32(keys(cache) + begin * headDim, rows.data(), rows.size());
            for (std::size_t p = begin; p < end; ++p)
                for (std::size_t j = 0; j < headDim; ++j)
                    m_keysByDim[(kv * headDim + j) * visible + p] = rows[(p - begin) * headDim + j];
        }
    });

    const auto &kernels = kernels::quantizedKernels(m_model.kernelLevel());
    constexpr std::size_t blockRows = 32; // queries per block
    const std::size_t blocks = (count + blockRows - 1) / blockRows;
    pool.parallelFor(c.headCount * blocks, [&](std::size_t begin, std::size_t end) {
        std::vector<float> scores(blockRows * visible);
        for (std::size_t item = begin; item < end; ++item) {
            const std::size_t h = item / blocks;
            const std::size_t kv = h / headsPerKv;
            const std::size_t i0 = (item % blocks) * blockRows;
            const std::size_t rows = std::min(blockRows, count - i0);
            const std::size_t seen = m_position + i0 + rows; // positions the block's last query sees
            const float *queries = m_q.data() + i0 * qWidth + h * headDim;
            kernels.multiply(queries, qWidth, m_keysByDim.data() + kv * headDim * visible, visible, rows, headDim, seen,
                             scores.data(), seen); // [rows, seen]
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t sees = m_position + i0 + r + 1; // causal: itself and everything before
                float *probability = scores.data() + r * seen;
                float largest = 0;
                const float inverse = 1.0f / kernels.exponentials(probability, sees, scale, probability, &largest);
                for (std::size_t p = 0; p < sees; ++p)
                    probability[p] *= inverse;
                std::fill(probability + sees, probability + seen, 0.0f);
            }
            kernels.multiply(scores.data(), seen, m_values.data() + kv * visible * headDim, headDim, rows, seen, headDim,
                             m_attn.data() + i0 * qWidth + h * headDim, qWidth);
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
    backCache(m_position + n);

    const std::size_t hidden = c.hiddenSize;
    const std::size_t qWidth = c.headCount * c.headDim;
    const std::size_t kvWidth = c.kvHeadCount * c.headDim;
    auto &pool = m_model.pool();
    const auto level = m_model.kernelLevel();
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

    rotaryAngles(n, m_position, c.headDim, c.ropeTheta, m_cosines, m_sines);

    // Embed the tokens.
    for (std::size_t i = 0; i < n; ++i)
        m_model.embedding().row(static_cast<std::size_t>(tokens[i]), m_x.data() + i * hidden);

    // A few positions read far more weights than they compute with: while the threads
    // wait between two products, they fetch what the next one reads.
    const bool fewPositions = n < kMinPositionsForBlocks;
    auto readsNext = [&](const engine::PrefetchPlan &plan) {
        if (fewPositions)
            pool.prefetchAfterNextLoop(plan);
    };
    auto qkvReads = [&](const DecoderLayer &layer) {
        const Linear *const linears[] = {&layer.q, &layer.k, &layer.v};
        return Linear::sharedReads(linears, n, level);
    };
    auto reads = [&](const Linear &linear) {
        const Linear *const linears[] = {&linear};
        return Linear::sharedReads(linears, n, level);
    };

    for (std::size_t l = 0; l < c.layerCount; ++l) {
        const DecoderLayer &layer = m_model.layers()[l];

        // Attention: project, rotate, append to the cache, attend, project back.
        overRows([&](std::size_t i, std::size_t rows) {
            rmsNorm(m_x.data() + i * hidden, layer.inputNorm, c.rmsNormEps, m_normed.data() + i * hidden, rows, hidden);
        });
        const std::pair<const Linear *, float *> qkv[] = {{&layer.q, m_q.data()}, {&layer.k, m_k.data()}, {&layer.v, m_v.data()}};
        Linear::applyShared(qkv, m_normed.data(), n, pool, level);
        overRows([&](std::size_t i, std::size_t rows) {
            rope(m_q.data(), i, rows, c.headCount, c.headDim, m_cosines, m_sines);
            rope(m_k.data(), i, rows, c.kvHeadCount, c.headDim, m_cosines, m_sines);
        });
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t kv = 0; kv < c.kvHeadCount; ++kv) {
                const std::size_t at = (m_position + i) * c.headDim;
                engine::convertF32ToF16(m_k.data() + i * kvWidth + kv * c.headDim, keys(l * c.kvHeadCount + kv) + at, c.headDim);
                engine::convertF32ToF16(m_v.data() + i * kvWidth + kv * c.headDim, values(l * c.kvHeadCount + kv) + at,
                                        c.headDim);
            }
        }
        readsNext(reads(layer.o));
        // Many positions share the cache's keys and values: matrix products pay off.
        if (fewPositions)
            attention(l, n);
        else
            blockAttention(l, n);
        readsNext(Linear::gatedReads(layer.gate, layer.up, n, level));
        layer.o.apply(m_attn.data(), n, m_proj.data(), pool, level);
        overRows([&](std::size_t i, std::size_t rows) {
            for (std::size_t j = i * hidden; j < (i + rows) * hidden; ++j)
                m_x[j] += m_proj[j];
        });

        // MLP: down(silu(gate(x)) * up(x)).
        overRows([&](std::size_t i, std::size_t rows) {
            rmsNorm(m_x.data() + i * hidden, layer.postAttentionNorm, c.rmsNormEps, m_normed.data() + i * hidden, rows, hidden);
        });
        readsNext(reads(layer.down));
        Linear::applyGated(layer.gate, layer.up, m_normed.data(), n, m_gate.data(), m_up.data(), pool, level);
        readsNext(l + 1 < c.layerCount ? qkvReads(m_model.layers()[l + 1]) : reads(m_model.outputHead()));
        layer.down.apply(m_gate.data(), n, m_proj.data(), pool, level);
        overRows([&](std::size_t i, std::size_t rows) {
            for (std::size_t j = i * hidden; j < (i + rows) * hidden; ++j)
                m_x[j] += m_proj[j];
        });
    }
    m_position += n;

    // Logits of the last position only: that is all generation needs.
    rmsNorm(m_x.data() + (n - 1) * hidden, m_model.finalNorm(), c.rmsNormEps, m_normed.data(), 1, hidden);
    m_logits.resize(c.vocabSize);
    // The next token starts with the first layer's projections.
    readsNext(qkvReads(m_model.layers().front()));
    m_model.outputHead().apply(m_normed.data(), 1, m_logits.data(), pool, level);
    return m_logits;
}

} // namespace lm
