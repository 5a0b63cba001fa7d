#pragma once

#include "Tokenizer.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace lm {

// What "config.json" (and "generation_config.json") say about a Qwen2-family model.
struct ModelConfig {
    std::size_t hiddenSize = 0;            // "hidden_size"
    std::size_t intermediateSize = 0;      // "intermediate_size", the MLP's inner width
    std::size_t layerCount = 0;            // "num_hidden_layers"
    std::size_t headCount = 0;             // "num_attention_heads"
    std::size_t kvHeadCount = 0;           // "num_key_value_heads" (grouped-query attention)
    std::size_t headDim = 0;               // "head_dim", else hidden_size / num_attention_heads
    std::size_t vocabSize = 0;             // "vocab_size"
    std::size_t maxPositions = 0;          // "max_position_embeddings", the context the model holds
    float rmsNormEps = 1e-6f;              // "rms_norm_eps"
    float ropeTheta = 10000.0f;            // "rope_theta"
    bool tieWordEmbeddings = false;        // "tie_word_embeddings": the output reuses the input embedding
    std::optional<std::size_t> quantizationGroupSize; // "quantization": {"group_size", "bits": 4}
    std::vector<TokenId> eosTokenIds;      // "eos_token_id" of both files, int or list

    // Throws lm::Error naming the key that is missing or the setting this runtime
    // cannot serve (another architecture, other bit widths, rope scaling).
    static ModelConfig parse(std::string_view configJson, std::string_view generationConfigJson = {});
};

} // namespace lm
