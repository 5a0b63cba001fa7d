#pragma once

#include "ChatTemplate.h"
#include "ModelConfig.h"
#include "QuantizedMatmul.h"
#include "Tokenizer.h"

#include "common/Kernels.h"
#include "common/Safetensors.h"
#include "common/ThreadPool.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace lm {

// A linear layer y = W·x (+ b) whose weights stay in the mapped model file: dense
// (f32, f16, bf16) or MLX 4-bit quantized.
struct Linear {
    std::variant<engine::WeightMatrix, QuantizedMatrix> weight;
    std::vector<float> bias; // empty when the layer has none
    std::size_t in = 0;
    std::size_t out = 0;

    // Y = X·Wᵀ + b for n rows: x is [n, in], y is [n, out].
    void apply(const float *x, std::size_t n, float *y, engine::ThreadPool &pool, engine::KernelLevel level) const;
    // Y_k = X·W_kᵀ + b_k for layers that read the same X: the quantized ones with the
    // same input width share one parallel loop (quantizedGemmShared).
    static void applyShared(std::span<const std::pair<const Linear *, float *>> layers, const float *x, std::size_t n,
                            engine::ThreadPool &pool, engine::KernelLevel level);
    // gateOut = silu(X·Gateᵀ + b) ⊙ (X·Upᵀ + b) for the gate and up projections of a
    // SwiGLU MLP; upOut is scratch, both [n, out]. Quantized layers without biases take
    // quantizedGatedGemm().
    static void applyGated(const Linear &gate, const Linear &up, const float *x, std::size_t n, float *gateOut, float *upOut,
                           engine::ThreadPool &pool, engine::KernelLevel level);
    void addBias(float *y, std::size_t n) const;
    // What the parallel loop of applyShared() (apply() for one layer) or applyGated()
    // reads for n rows, for ThreadPool::prefetchAfterNextLoop(); empty for float weights.
    static engine::PrefetchPlan sharedReads(std::span<const Linear *const> layers, std::size_t n, engine::KernelLevel level);
    static engine::PrefetchPlan gatedReads(const Linear &gate, const Linear &up, std::size_t n, engine::KernelLevel level);
    // Row `row` of W as floats (an embedding lookup); `out` holds `in` values.
    void row(std::size_t row, float *out) const;
};

struct DecoderLayer {
    std::vector<float> inputNorm;         // [hidden]
    Linear q, k, v, o;                    // q/k/v with biases, o without
    std::vector<float> postAttentionNorm; // [hidden]
    Linear gate, up, down;                // SwiGLU MLP
};

struct LoadOptions {
    unsigned threads = 0; // worker threads of the forward pass, the caller included; 0 = one per logical processor
    // The kernels of every product; a level the processor lacks is an error at load.
    engine::KernelLevel kernelLevel = engine::bestKernelLevel();
};

// A loaded Qwen2-family model: configuration, tokenizer, chat template and weights.
// Immutable after loading and shared by the generations that run on it; generate()
// (Generator.h) runs one generation at a time per model.
class Model {
public:
    // Loads a model folder in the model hub's layout: "config.json", "tokenizer.json",
    // "tokenizer_config.json", "generation_config.json" and "chat_template.jinja" when
    // present, and the ".safetensors" files (with their index when sharded). Throws
    // lm::Error naming the file, tensor or setting that is wrong or unsupported, and
    // for a file larger or more deeply nested than any model's (common/ModelJson.h).
    static std::unique_ptr<Model> load(const std::filesystem::path &folder, const LoadOptions &options = {});

    const ModelConfig &config() const { return m_config; }
    const Tokenizer &tokenizer() const { return *m_tokenizer; }
    const ChatTemplate &chatTemplate() const { return *m_chatTemplate; }
    // The tokens that end a generation: the configs' end-of-sequence ids, the
    // tokenizer config's "eos_token" and the tokenizer's special "<|endoftext|>".
    const std::vector<TokenId> &endOfTextTokens() const { return m_endOfText; }

    // The prompt of a conversation, with the generation prompt.
    std::vector<TokenId> encodeChat(const std::vector<ChatMessage> &messages) const;

    // For the forward pass.
    const Linear &embedding() const { return m_embedding; }
    const std::vector<DecoderLayer> &layers() const { return m_layers; }
    const std::vector<float> &finalNorm() const { return m_finalNorm; }
    const Linear &outputHead() const { return m_tiedHead ? m_embedding : m_outputHead; }
    engine::ThreadPool &pool() const { return *m_pool; }
    engine::KernelLevel kernelLevel() const { return m_kernelLevel; }
    std::mutex &generationMutex() const { return m_generationMutex; }

private:
    Model() = default;

    ModelConfig m_config;
    std::optional<Tokenizer> m_tokenizer;
    std::optional<ChatTemplate> m_chatTemplate;
    std::vector<TokenId> m_endOfText;
    std::unique_ptr<engine::SafetensorsModel> m_weights; // the mapping every Linear points into
    Linear m_embedding;
    std::vector<DecoderLayer> m_layers;
    std::vector<float> m_finalNorm;
    Linear m_outputHead;
    bool m_tiedHead = false;
    std::unique_ptr<engine::ThreadPool> m_pool;
    engine::KernelLevel m_kernelLevel = engine::KernelLevel::Portable;
    mutable std::mutex m_generationMutex;
};

} // namespace lm
