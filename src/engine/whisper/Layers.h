#pragma once

#include "Model.h"

#include "common/ThreadPool.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The building blocks of the encoder and decoder passes. Matrices are row-major f32,
// one row per position; `width` is the model width d.
namespace whisper::layers {

// y [n × out] = x [n × in] · Wᵀ + bias.
void linear(const Linear& layer, const float* x, std::size_t n, float* y, engine::ThreadPool& pool);

// What a product over many rows does with its sums.
enum class Output {
    Store, // y = x · Wᵀ + bias
    Gelu,  // y = GELU(x · Wᵀ + bias)
    AddTo, // y += x · Wᵀ + bias (a residual connection)
};

// The same as linear() for long runs of rows (the encoder's 1500 positions), finished as
// `output` says: the weights are first laid out in panels of f32 (VectorMath.h) in
// `panels`, kept between calls, which every block of rows then shares; f16 and bf16
// weights are widened there once per call.
void linearByPanels(const Linear& layer, const float* x, std::size_t n, float* y, std::vector<float>& panels,
                    engine::ThreadPool& pool, Output output = Output::Store);

// Several layers over the same input as one product: y [n × Σ out] holds each layer's
// outputs in its own columns, in order (the attention's query, key and value).
void linearsByPanels(std::span<const Linear* const> layers, const float* x, std::size_t n, float* y,
                     std::vector<float>& panels, engine::ThreadPool& pool, Output output = Output::Store);

// A convolution of kernel width `taps` over n positions as such a product: position i
// reads taps · channels values from x + i · stride on, tap after tap (so consecutive input
// rows serve as its taps without being copied), and the layer's weights [out × channels ·
// taps] hold each channel's taps together, as a convolution's weights do.
void convolutionByPanels(const Linear& layer, const float* x, std::size_t stride, std::size_t taps, std::size_t n, float* y,
                         std::vector<float>& panels, engine::ThreadPool& pool, Output output);

// Layer normalisation of each of the n rows (epsilon 1e-5), x and y may be the same.
void layerNorm(const LayerNorm& norm, const float* x, std::size_t n, std::size_t width, float* y, engine::ThreadPool& pool);

// GELU in its erf form, x · Φ(x), in place (accuracy in VectorMath.h).
void gelu(float* x, std::size_t count, engine::ThreadPool& pool);

// Keys or values kept head by head, each head's rows one after another: row t of head h
// at data + (h · capacity + t) · headWidth. A decoder's own cache, so that each head's
// rows are read as one stream.
struct HeadRows {
    float* data = nullptr;
    std::size_t capacity = 0; // rows per head
    std::size_t headWidth = 0;

    float* row(std::size_t h, std::size_t t) const { return data + (h * capacity + t) * headWidth; }
    // Rows [n × heads · headWidth] (head h in columns h·headWidth onwards) as rows
    // first .. first + n − 1 of each head.
    void store(const float* x, std::size_t n, std::size_t heads, std::size_t first) const;
};

// Multi-head scaled dot-product attention, one query row at a time: out [nq × width]
// from q [nq × width] (head h in columns h·width/heads onwards) over the first nk rows
// of k and v. With causal, query i sees the keys 0 .. nk − nq + i, so the queries are
// the last nq positions of the sequence; otherwise every key. Fits short query runs
// (the decoder).
void attention(const float* q, std::size_t nq, const HeadRows& k, const HeadRows& v, std::size_t nk, std::size_t heads,
               bool causal, float* out, engine::ThreadPool& pool);

// Keys and values of one layer's cross-attention laid out per head, in blocks of
// blockPositions positions, so that each block's scores and mixing are matrix-vector
// products: a block's keys [block × headWidth] and its values transposed [headWidth ×
// block], block after block, head after head. The last block of a head is filled up
// with zeros, so that every block lies a fixed stride from the one before. Held in f16:
// each decoder step streams them whole, and at half the bytes they cost a fraction of
// the weights' read time.
struct HeadMajorCache {
    // A decoder step splits each head's attention into blocks of positions, so that
    // every thread gets an even share of a model's few heads: blocks of equal length, at
    // most kMaxBlockPositions and a multiple of kBlockAlignment, so that the products
    // over them have no scalar tails.
    static constexpr std::size_t kMaxBlockPositions = 256;
    static constexpr std::size_t kBlockAlignment = 16;

    std::size_t positions = 0; // n
    std::size_t heads = 0;
    std::size_t headWidth = 0;
    std::size_t blockPositions = 0;
    std::vector<std::uint16_t> keys;
    std::vector<std::uint16_t> valuesT;

    // From keys and values [n × width] (head h in columns h·headWidth onwards).
    void assign(const float* k, const float* v, std::size_t n, std::size_t width, std::size_t headCount);
    std::size_t blocks() const { return blockPositions == 0 ? 0 : (positions + blockPositions - 1) / blockPositions; }
    // The f16 values of one block, keys or values.
    std::size_t blockSize() const { return blockPositions * headWidth; }
};

// One head's attention over a block of positions: the largest score, and the sum of the
// scores' exponentials after subtracting it; the values mixed by those exponentials are
// written beside it. The parts of all blocks make the head's output (combineParts()).
struct AttentionPart {
    float max = 0;
    float sum = 0;
};

// Head h of one query, already scaled by 1/√headWidth, over block b of the cache:
// mixed [headWidth]; scores [blockPositions] is scratch. Its products run on the
// calling thread when called inside a loop of `pool`.
AttentionPart attendBlock(const float* query, const HeadMajorCache& cache, std::size_t h, std::size_t b, float* scores,
                          float* mixed, engine::ThreadPool& pool);

// The same over `length` rows of keys and values [length × headWidth] in f32 (a block of
// one head's HeadRows); scores [length] is scratch.
AttentionPart attendRows(const float* query, const float* keys, const float* values, std::size_t length, std::size_t headWidth,
                         float* scores, float* mixed, engine::ThreadPool& pool);

// out [headWidth] = Σ e^(max_i − M) mixed_i / Σ e^(max_i − M) sum_i over `count` parts of
// one head, whose mixed values lie one after another, headWidth each; M is their
// largest max.
void combineParts(const AttentionPart* parts, const float* mixed, std::size_t count, std::size_t headWidth, float* out);

// Attention of nq query rows [nq × width] over every position of the cache.
void attention(const float* q, std::size_t nq, const HeadMajorCache& cache, float* out, engine::ThreadPool& pool);

// The same as attention() without a mask, computed head by head as matrix products
// (vectormath::multiply); for long query runs (the encoder's 1500 positions). Rows of
// q, k and v are inputStride floats apart. `scratch` holds the keys and values
// rearranged head by head, about 2 · n · width floats, kept between calls.
void attentionByMatrices(const float* q, const float* k, const float* v, std::size_t inputStride, std::size_t n,
                         std::size_t width, std::size_t heads, float* out, std::vector<float>& scratch, engine::ThreadPool& pool);

} // namespace whisper::layers
