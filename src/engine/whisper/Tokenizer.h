#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace whisper {

// Ids of the control tokens, found by their text in the vocabulary. English-only
// vocabularies have no language tokens.
struct SpecialTokens {
    int endOfText = -1;         // "<|endoftext|>"
    int startOfTranscript = -1; // "<|startoftranscript|>"
    int translate = -1;         // "<|translate|>"
    int transcribe = -1;        // "<|transcribe|>"
    int startOfLm = -1;         // "<|startoflm|>"
    int startOfPrevious = -1;   // "<|startofprev|>"
    int noSpeech = -1;          // "<|nospeech|>" (older vocabularies: "<|nocaptions|>")
    int noTimestamps = -1;      // "<|notimestamps|>"
    int timestampBegin = -1;    // "<|0.00|>": the first of the timestamp tokens, 0.02 s apart
    std::vector<std::pair<std::string, int>> languages; // ("en", id) in vocabulary order
};

// Whisper's byte-level BPE vocabulary, for turning ids back into text and finding the
// control tokens. Text is never encoded: transcription only decodes. Immutable.
// English-only and multilingual vocabularies both hold the language tokens; which kind
// a model is comes from its size (ModelConfig).
class Tokenizer {
public:
    // Reads "tokenizer.json", else "vocab.json" with "added_tokens.json", from the folder.
    // Throws whisper::Error naming the file when none is there or one is malformed, or
    // when a control token is missing.
    static Tokenizer load(const std::filesystem::path& folder);

    // Every token's text by id, in the byte-to-character form of the vocabulary files
    // (control tokens such as "<|en|>" read the same in both forms). Throws
    // whisper::Error when a control token is missing.
    explicit Tokenizer(const std::unordered_map<std::string, int>& vocabulary);

    // One more than the highest id of the vocabulary; timestamp ids may lie beyond it.
    int size() const { return static_cast<int>(m_pieces.size()); }
    const SpecialTokens& special() const { return m_special; }

    std::optional<int> tokenId(std::string_view text) const;
    // The language token for a code such as "de"; nothing for an unknown code.
    std::optional<int> languageToken(std::string_view code) const;
    // The code of a language token; empty for any other id.
    std::string languageCode(int token) const;

    // UTF-8 text of the tokens. Timestamp tokens read "<|1.24|>" and control tokens keep
    // their text unless skipSpecial; ids outside the vocabulary are ignored. Bytes are
    // joined before the text is formed, so characters split across tokens come out whole.
    std::string decode(std::span<const int> tokens, bool skipSpecial) const;

private:
    std::vector<std::string> m_pieces; // raw bytes of each token
    std::vector<bool> m_isControl;     // "<|...|>" tokens
    std::unordered_map<std::string, int> m_controls;
    SpecialTokens m_special;
};

} // namespace whisper
