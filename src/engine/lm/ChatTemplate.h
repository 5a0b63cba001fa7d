#pragma once

#include "Tokenizer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lm {

struct ChatMessage {
    std::string role; // "system", "user" or "assistant"
    std::string content;
};

// The model's chat template. Only ChatML is served: each message is
// "<|im_start|>" role "\n" content "<|im_end|>\n", and the generation prompt is
// "<|im_start|>assistant\n". The template may add a default system message when the
// conversation does not begin with one; that message is read from the template itself.
class ChatTemplate {
public:
    // `tokenizerConfigJson` is the text of "tokenizer_config.json". Throws lm::Error when
    // it has no chat template or one that is not ChatML.
    static ChatTemplate fromTokenizerConfig(std::string_view tokenizerConfigJson);
    // `source` is the template's Jinja text, as current saves keep it in
    // "chat_template.jinja". Throws lm::Error when it is not ChatML.
    static ChatTemplate fromSource(const std::string &source);
    static ChatTemplate chatML(std::optional<std::string> defaultSystemMessage);

    // The prompt text, generation prompt included.
    std::string render(const std::vector<ChatMessage> &messages) const;
    // The prompt's tokens: the template's control tokens as tokens, message contents
    // as plain text (a "<|im_end|>" typed by a user stays text).
    std::vector<TokenId> encode(const std::vector<ChatMessage> &messages, const Tokenizer &tokenizer) const;

    // How many of encode()'s tokens each message takes (in the messages' order), and how
    // many the template adds of its own (a default system message, the generation
    // prompt); together as many as encode() gives.
    struct TokenCount {
        std::vector<std::size_t> messages;
        std::size_t added = 0;
    };
    TokenCount countTokens(const std::vector<ChatMessage> &messages, const Tokenizer &tokenizer) const;

    const std::optional<std::string> &defaultSystemMessage() const { return m_defaultSystem; }

private:
    struct Piece {
        std::string text;
        bool control;             // one control token of the template, else plain text
        std::ptrdiff_t message;   // index of the message it writes; -1 for the template's own
    };
    std::vector<Piece> pieces(const std::vector<ChatMessage> &messages) const;

    std::optional<std::string> m_defaultSystem;
};

} // namespace lm
