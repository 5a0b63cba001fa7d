#pragma once

#include "whisper/ModelConfig.h"

#include "common/DType.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Writes a Whisper checkpoint with random weights in the model hub's Transformers
// layout: "config.json", "generation_config.json", "preprocessor_config.json",
// "vocab.json" + "added_tokens.json" and the weights, in one "model.safetensors" or
// in two shards with their index. Same seed, same files.
struct RandomCheckpoint {
    whisper::ModelConfig config;
    engine::DType dtype = engine::DType::F32; // F32 or F16
    std::uint64_t seed = 1;
    bool sharded = false;
    float weightScale = 0.1f; // standard deviation of the matrices
    // Sees each tensor's name and values before they are written, to set chosen weights.
    std::function<void(const std::string& name, std::vector<float>& values)> adjust = {};

    void write(const std::filesystem::path& folder, const std::unordered_map<std::string, int>& vocabulary) const;
};

// The sizes of a tiny model over the test vocabulary: width 32, two heads, two layers each.
whisper::ModelConfig tinyConfig(int vocabularySize);

// A vocabulary with Whisper's control tokens at their multilingual ids (end of text
// 50257, timestamps from 50364, so 51865 tokens in all); the ordinary tokens are
// made-up pieces.
std::unordered_map<std::string, int> syntheticWhisperVocabulary();

// Writes a tiny checkpoint over the synthetic vocabulary whose decoder, whatever it hears,
// says one segment: `words` (one token each, a leading space included, at most eight) from
// 0 s to `endSeconds`, then ends. Only the decoder's token
// embeddings, one feed-forward block and the final norm carry weights; every other block adds
// nothing, so each token fixes the next. With `lateOpening`, the first token after the start
// sequence likeliest is the timestamp of those seconds, and <|0.00|> the next likeliest.
void writeCheckpointSaying(const std::filesystem::path& folder, const std::vector<std::string>& words, double endSeconds,
                           std::optional<double> lateOpening = std::nullopt);
