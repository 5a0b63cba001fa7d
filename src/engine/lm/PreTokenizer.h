#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lm {

// Splits text into the pieces that byte-level BPE encodes one at a time, with a
// regular expression over Unicode classes (ICU). Every byte of the input lands in
// exactly one piece, in order: matches and the gaps between them ("isolated").
// Thread-safe: each call uses its own matcher.
class PreTokenizer {
public:
    // The Qwen2 split pattern, as its tokenizer files carry it.
    static constexpr std::string_view qwen2Pattern =
        R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
    // The GPT-2 pattern that a byte-level pre-tokenizer with "use_regex" applies.
    static constexpr std::string_view gpt2Pattern =
        R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

    // Throws lm::Error when the pattern does not compile.
    explicit PreTokenizer(std::string_view pattern);
    ~PreTokenizer();
    PreTokenizer(PreTokenizer &&) noexcept;
    PreTokenizer &operator=(PreTokenizer &&) noexcept;

    // `text` must be valid UTF-8; the pieces are views into it.
    std::vector<std::string_view> split(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lm
