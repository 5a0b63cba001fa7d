#pragma once

#include "PreTokenizer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lm {

using TokenId = int32_t;

// Byte-level BPE as "tokenizer.json" describes it: an optional NFC normalizer, a
// pre-tokenizer that splits on Unicode classes, byte-to-character mapping, merges by
// rank, and added tokens that are matched in the text before anything else.
// Immutable after loading; safe to use from several threads.
class Tokenizer {
public:
    struct AddedToken {
        TokenId id = 0;
        std::string content;
        bool special = false;
    };

    // No byte-level BPE vocabulary comes near this many tokens (Qwen2's has 151,936).
    static constexpr std::size_t kMaxVocabularySize = std::size_t{1} << 20;

    // Throws lm::Error naming what is wrong or unsupported in the file, and when a
    // token id is not below `vocabularySize` (the model's "vocab_size"): the id table
    // is as long as the largest id, so the check comes before it is made.
    static Tokenizer fromFile(const std::filesystem::path &path, std::size_t vocabularySize = kMaxVocabularySize);
    static Tokenizer fromJson(std::string_view json, std::size_t vocabularySize = kMaxVocabularySize);

    // With `parseSpecial` false, special tokens written in the text ("<|im_end|>")
    // are encoded as plain text, so outside text cannot forge control tokens.
    std::vector<TokenId> encode(std::string_view text, bool parseSpecial = false) const;
    // Bytes of the tokens; an unknown id decodes to nothing, and so does a special token
    // with `skipSpecial` (control tokens are not text).
    std::string decode(const std::vector<TokenId> &ids, bool skipSpecial = false) const;

    std::optional<TokenId> tokenId(std::string_view token) const;
    // An added token marked "special" ("<|endoftext|>", "<|im_end|>").
    bool isSpecial(TokenId id) const;
    const std::vector<AddedToken> &addedTokens() const { return m_added; }
    size_t vocabularySize() const { return m_idToToken.size(); }

private:
    Tokenizer() = default;
    void encodeOrdinary(std::string_view text, std::vector<TokenId> &out) const;
    void encodeWord(std::string_view word, std::vector<TokenId> &out) const;

    std::unordered_map<std::string, TokenId> m_vocab;
    std::vector<std::string> m_idToToken;              // id -> byte-level token text ("" where unused)
    std::vector<bool> m_isAdded;                       // id -> decodes as its content, not byte-level
    std::vector<bool> m_isSpecial;                     // id -> an added token marked "special"
    std::unordered_map<std::string, int> m_mergeRanks; // "left right" -> rank
    std::vector<AddedToken> m_added;
    std::optional<PreTokenizer> m_preTokenizer;
    bool m_nfc = false;
    bool m_ignoreMerges = false;
};

} // namespace lm
