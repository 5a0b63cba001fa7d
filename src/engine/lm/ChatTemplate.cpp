#include "ChatTemplate.h"

#include "Error.h"

#include "common/ModelJson.h"

#include <nlohmann/json.hpp>

namespace lm {

namespace {

// Reads a Jinja string literal that starts at `open` (a quote character) and
// returns its value with escapes resolved, or nothing when it is not closed.
std::optional<std::string> jinjaString(const std::string &source, size_t open)
{
    char quote = source[open];
    std::string value;
    for (size_t i = open + 1; i < source.size(); ++i) {
        char c = source[i];
        if (c == quote)
            return value;
        if (c == '\\' && i + 1 < source.size()) {
            char next = source[++i];
            value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            value += c;
        }
    }
    return std::nullopt;
}

// The default system message of a ChatML template: the string literal that writes a
// whole system turn by itself, '<|im_start|>system\n…<|im_end|>\n'.
std::optional<std::string> defaultSystemIn(const std::string &source)
{
    const std::string head = "<|im_start|>system\n";
    const std::string tail = "<|im_end|>";
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '\'' && source[i] != '"')
            continue;
        auto literal = jinjaString(source, i);
        if (!literal)
            break;
        if (literal->starts_with(head)) {
            auto end = literal->find(tail, head.size());
            if (end != std::string::npos)
                return literal->substr(head.size(), end - head.size());
        }
        // Skip past this literal: its closing quote is the next unescaped one.
        size_t j = i + 1;
        while (j < source.size() && source[j] != source[i])
            j += source[j] == '\\' ? 2 : 1;
        i = j;
    }
    return std::nullopt;
}

} // namespace

ChatTemplate ChatTemplate::fromTokenizerConfig(std::string_view tokenizerConfigJson)
{
    engine::checkModelJson(tokenizerConfigJson, "chat template: \"tokenizer_config.json\"", engine::kMaxSettingsFileBytes);
    auto config = nlohmann::json::parse(tokenizerConfigJson, nullptr, false);
    if (config.is_discarded() || !config.is_object())
        throw Error("chat template: \"tokenizer_config.json\" is not a JSON object");
    if (!config.contains("chat_template") || !config["chat_template"].is_string())
        throw Error("chat template: the model has none, neither in \"tokenizer_config.json\" nor in \"chat_template.jinja\"");
    return fromSource(config["chat_template"].get<std::string>());
}

ChatTemplate ChatTemplate::fromSource(const std::string &source)
{
    bool chatML = source.find("<|im_start|>") != std::string::npos && source.find("<|im_end|>") != std::string::npos
                  && source.find("add_generation_prompt") != std::string::npos;
    if (!chatML)
        throw Error("chat template: the model's chat template is not ChatML and is not supported");
    return ChatTemplate::chatML(defaultSystemIn(source));
}

ChatTemplate ChatTemplate::chatML(std::optional<std::string> defaultSystemMessage)
{
    ChatTemplate result;
    result.m_defaultSystem = std::move(defaultSystemMessage);
    return result;
}

std::vector<ChatTemplate::Piece> ChatTemplate::pieces(const std::vector<ChatMessage> &messages) const
{
    std::vector<Piece> out;
    auto turn = [&out](const std::string &role, const std::string &content, std::ptrdiff_t message) {
        out.push_back({"<|im_start|>", true, message});
        out.push_back({role + "\n" + content, false, message});
        out.push_back({"<|im_end|>", true, message});
        out.push_back({"\n", false, message});
    };
    if (m_defaultSystem && (messages.empty() || messages.front().role != "system"))
        turn("system", *m_defaultSystem, -1);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto &message = messages[i];
        if (message.role != "system" && message.role != "user" && message.role != "assistant")
            throw Error("chat template: unknown role \"" + message.role + "\"");
        turn(message.role, message.content, static_cast<std::ptrdiff_t>(i));
    }
    out.push_back({"<|im_start|>", true, -1});
    out.push_back({"assistant\n", false, -1});
    return out;
}

std::string ChatTemplate::render(const std::vector<ChatMessage> &messages) const
{
    std::string text;
    for (const auto &piece : pieces(messages))
        text += piece.text;
    return text;
}

std::vector<TokenId> ChatTemplate::encode(const std::vector<ChatMessage> &messages, const Tokenizer &tokenizer) const
{
    // Control tokens become their ids; the text between two of them is encoded as a
    // whole, as the tokenizer would split the rendered prompt at its special tokens.
    std::vector<TokenId> ids;
    for (const auto &piece : pieces(messages)) {
        if (piece.control) {
            auto id = tokenizer.tokenId(piece.text);
            if (!id)
                throw Error("chat template: the tokenizer lacks the token " + piece.text);
            ids.push_back(*id);
        } else {
            auto part = tokenizer.encode(piece.text, false);
            ids.insert(ids.end(), part.begin(), part.end());
        }
    }
    return ids;
}

ChatTemplate::TokenCount ChatTemplate::countTokens(const std::vector<ChatMessage> &messages, const Tokenizer &tokenizer) const
{
    TokenCount count;
    count.messages.assign(messages.size(), 0);
    for (const auto &piece : pieces(messages)) {
        const std::size_t tokens = piece.control ? 1 : tokenizer.encode(piece.text, false).size();
        (piece.message < 0 ? count.added : count.messages[static_cast<std::size_t>(piece.message)]) += tokens;
    }
    return count;
}

} // namespace lm
