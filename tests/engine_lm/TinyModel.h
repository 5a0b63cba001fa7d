#pragma once

// Writes tiny Qwen2 model folders for tests and benchmarks: random weights from a
// fixed seed, a small byte-level BPE tokenizer and a ChatML template, in the model
// hub's layout. The weights the model effectively holds (after rounding to f16/bf16
// or quantizing to 4 bits) are handed back so that a reference can use them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lmtest {

enum class WeightFormat { f32, f16, bf16, q4 };

struct TinyModelSpec {
    std::size_t hidden = 64;
    std::size_t intermediate = 128;
    std::size_t layers = 2;
    std::size_t heads = 4;
    std::size_t kvHeads = 2;
    std::size_t vocab = 300;      // at least tinyTokenizerSize()
    std::size_t maxPositions = 256;
    float ropeTheta = 10000.0f;
    float rmsNormEps = 1e-6f;
    bool tieEmbeddings = true;
    WeightFormat format = WeightFormat::f32;
    std::size_t groupSize = 32;   // for q4
    std::uint32_t seed = 7;
    float weightScale = 0.25f;    // weights are uniform in [-scale, scale]
    // Every embedding starts with a large positive value and the output rows of the
    // end-of-text tokens point against it, so that generation never ends by itself
    // (for tests of token limits). Needs untied embeddings.
    bool neverEndText = false;
    // The same with the output row of this token pointing along that value, so that the
    // model writes this token at every step. Needs untied embeddings.
    std::optional<int> alwaysWrites;
};

// The effective weights by tensor name ("model.layers.0.self_attn.q_proj.weight" ...),
// each row-major as stored; biases and norms included. Quantized matrices add their
// per-group biases as "<prefix>.group_biases" ([rows, cols / groupSize]).
using EffectiveWeights = std::map<std::string, std::vector<float>>;

// Writes the files of the real 4-bit Qwen2.5 repositories into `folder` (created if
// needed): "config.json" (whose "eos_token_id" names only <|im_end|>), "tokenizer.json",
// "tokenizer_config.json", "special_tokens_map.json" and "model.safetensors"; like them,
// no "generation_config.json".
EffectiveWeights writeTinyModel(const std::filesystem::path &folder, const TinyModelSpec &spec);

// The tiny tokenizer: the 256 byte tokens (ids 0..255), a few merges of English
// pieces, then "<|endoftext|>", "<|im_start|>" and "<|im_end|>" as special tokens.
std::string tinyTokenizerJson();
std::size_t tinyTokenizerSize();
// A ChatML "tokenizer_config.json" whose template adds the system message
// "You are a tiny test model." when none is given; "eos_token" is "<|im_end|>".
std::string tinyTokenizerConfigJson();

// Ids of the special tokens in the tiny tokenizer.
inline constexpr int kEndOfText = 256 + 24;
inline constexpr int kImStart = kEndOfText + 1;
inline constexpr int kImEnd = kEndOfText + 2;

} // namespace lmtest
