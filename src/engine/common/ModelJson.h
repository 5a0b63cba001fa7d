#pragma once

// Limits on the JSON files of a model folder (configurations, vocabularies, the
// safetensors headers and shard index). They come from a download and are not
// trusted: before one is parsed, its size and the nesting of its arrays and objects are
// bounded. A parsed value takes ten times its text or more (100 MB of JSON took 5.6 GB
// and 40 s), and nlohmann's copies, comparisons and destruction recurse once per level
// (a million levels overflow the stack).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Deepest nesting of arrays and objects accepted. Real model files nest fewer than 10
// levels (a tokenizer's pre-tokenizer sequence is the deepest).
inline constexpr std::size_t kMaxJsonDepth = 64;

// Largest settings file: "config.json", "generation_config.json",
// "tokenizer_config.json", "preprocessor_config.json", "added_tokens.json", a shard
// index, a chat template. Real ones take from a few hundred bytes to about 100 KB.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{4} << 20;

// Largest vocabulary file: "tokenizer.json", "vocab.json". Real ones take 1 to 11 MB.
inline constexpr std::size_t kMaxVocabularyFileBytes = std::size_t{64} << 20;

// Largest safetensors header: a model of 10,000 tensors needs about 1 MB.
inline constexpr std::size_t kMaxSafetensorsHeaderBytes = std::size_t{16} << 20;

// The whole content of a model file, its size checked before anything is read.
// Nothing when the file cannot be opened or read (the caller names what is missing);
// throws engine::Error naming the file when it is larger than maxBytes.
std::optional<std::string> readModelFile(const std::filesystem::path& path, std::size_t maxBytes);

// Throws engine::Error beginning with `name` when `text` is longer than maxBytes or its
// arrays and objects nest deeper than kMaxJsonDepth. Reads the text once, without
// parsing it; what is not JSON is left for the parser to report.
void checkModelJson(std::string_view text, std::string_view name, std::size_t maxBytes);

} // namespace engine
