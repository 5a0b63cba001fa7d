// Feeds arbitrary bytes to the byte-level BPE tokenizer as text, with and without
// special-token parsing. Every input must encode to valid ids and decode back to
// exactly its own bytes (the tokenizer here has no normalizer).
#include "Tokenizer.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The byte-level vocabulary (GPT-2's byte-to-character table), a few merges, the
// Qwen2 split pattern and two special tokens.
const lm::Tokenizer &tokenizer()
{
    static const lm::Tokenizer instance = [] {
        auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255); };
        nlohmann::json vocab = nlohmann::json::object();
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            const unsigned cp = printable(b) ? unsigned(b) : unsigned(next++);
            std::string text;
            if (cp < 0x80) {
                text += char(cp);
            } else {
                text += char(0xC0 | (cp >> 6));
                text += char(0x80 | (cp & 0x3F));
            }
            vocab[text] = b;
        }
        const char *merges[] = {"h e", "l l", "he ll", "Ġ t", "i n", "Ġ a", "e r", "1 2", "' s"};
        int id = 256;
        nlohmann::json mergeList = nlohmann::json::array();
        for (const char *merge : merges) {
            std::string m(merge);
            vocab[m.substr(0, m.find(' ')) + m.substr(m.find(' ') + 1)] = id++;
            mergeList.push_back(m);
        }
        nlohmann::json root = {
            {"added_tokens", {{{"id", id}, {"content", "<|im_start|>"}, {"special", true}},
                              {{"id", id + 1}, {"content", "<|im_end|>"}, {"special", true}}}},
            {"pre_tokenizer",
             {{"type", "Sequence"},
              {"pretokenizers",
               {{{"type", "Split"}, {"pattern", {{"Regex", std::string(lm::PreTokenizer::qwen2Pattern)}}}, {"behavior", "Isolated"}},
                {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", false}}}}}},
            {"decoder", {{"type", "ByteLevel"}}},
            {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", mergeList}}},
        };
        return lm::Tokenizer::fromJson(root.dump());
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (bool parseSpecial : {false, true}) {
        const auto ids = tokenizer().encode(text, parseSpecial);
        for (auto id : ids)
            if (id < 0 || static_cast<std::size_t>(id) >= tokenizer().vocabularySize())
                std::abort();
        if (tokenizer().decode(ids) != text)
            std::abort();
    }
    return 0;
}
