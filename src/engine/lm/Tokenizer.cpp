#include "Tokenizer.h"

#include "Error.h"

#include "common/ModelJson.h"

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <climits>

namespace lm {

namespace {

using json = nlohmann::json;

// Byte-level BPE writes every byte as one printable character: printable Latin-1
// bytes stand for themselves, the others are moved to U+0100 and up (GPT-2's table).
struct ByteTable {
    std::array<std::string, 256> byteToText;
    std::unordered_map<uint32_t, uint8_t> codePointToByte;

    ByteTable()
    {
        auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255); };
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            uint32_t cp = printable(b) ? static_cast<uint32_t>(b) : static_cast<uint32_t>(next++);
            std::string utf8;
            if (cp < 0x80) {
                utf8 += static_cast<char>(cp);
            } else {
                utf8 += static_cast<char>(0xC0 | (cp >> 6));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            }
            byteToText[b] = utf8;
            codePointToByte[cp] = static_cast<uint8_t>(b);
        }
    }
};

const ByteTable &byteTable()
{
    static const ByteTable table;
    return table;
}

// Splits UTF-8 text into code points; bytes that are not valid UTF-8 stand alone.
std::vector<std::string_view> utf8Characters(std::string_view text)
{
    std::vector<std::string_view> chars;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        if (i + len > text.size())
            len = 1;
        chars.push_back(text.substr(i, len));
        i += len;
    }
    return chars;
}

std::optional<uint32_t> singleCodePoint(std::string_view ch)
{
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(ch[i])); };
    if (ch.size() == 1)
        return b(0);
    if (ch.size() == 2)
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return std::nullopt;
}

std::string typeOf(const json &node)
{
    if (node.is_object() && node.contains("type") && node["type"].is_string())
        return node["type"].get<std::string>();
    return {};
}

bool isNfc(const json &normalizer)
{
    if (normalizer.is_null())
        return false;
    auto type = typeOf(normalizer);
    if (type == "NFC")
        return true;
    if (type == "Sequence" && normalizer.contains("normalizers") && normalizer["normalizers"].is_array()) {
        bool nfc = false;
        for (const auto &inner : normalizer["normalizers"]) {
            if (typeOf(inner) != "NFC")
                throw Error("tokenizer: unsupported normalizer \"" + typeOf(inner) + "\"");
            nfc = true;
        }
        return nfc;
    }
    throw Error("tokenizer: unsupported normalizer \"" + type + "\"");
}

// The pattern of the pre-tokenizer: a Split on a regular expression followed by a
// byte-level step that does no splitting of its own, or a byte-level step that
// splits with the GPT-2 pattern.
std::string preTokenizerPattern(const json &pre)
{
    auto type = typeOf(pre);
    auto byteLevelPattern = [](const json &node) -> std::string {
        if (node.value("add_prefix_space", false))
            throw Error("tokenizer: byte-level pre-tokenizer with a prefix space is not supported");
        return node.value("use_regex", true) ? std::string(PreTokenizer::gpt2Pattern) : std::string();
    };
    if (type == "ByteLevel")
        return byteLevelPattern(pre);
    if (type == "Sequence" && pre.contains("pretokenizers") && pre["pretokenizers"].is_array()) {
        std::string pattern;
        for (const auto &step : pre["pretokenizers"]) {
            auto stepType = typeOf(step);
            if (stepType == "Split") {
                if (!pattern.empty() || !step.contains("pattern") || !step["pattern"].is_object()
                    || !step["pattern"].contains("Regex") || !step["pattern"]["Regex"].is_string()
                    || step.value("behavior", "") != "Isolated" || step.value("invert", false))
                    throw Error("tokenizer: unsupported split step in the pre-tokenizer");
                pattern = step["pattern"]["Regex"].get<std::string>();
            } else if (stepType == "ByteLevel") {
                auto own = byteLevelPattern(step);
                if (!own.empty() && !pattern.empty())
                    throw Error("tokenizer: unsupported pre-tokenizer: two splitting steps");
                if (!own.empty())
                    pattern = own;
            } else {
                throw Error("tokenizer: unsupported pre-tokenizer step \"" + stepType + "\"");
            }
        }
        return pattern;
    }
    throw Error("tokenizer: unsupported pre-tokenizer \"" + type + "\"");
}

} // namespace

Tokenizer Tokenizer::fromFile(const std::filesystem::path &path, std::size_t vocabularySize)
{
    const auto text = engine::readModelFile(path, engine::kMaxVocabularyFileBytes);
    if (!text)
        throw Error("tokenizer: cannot read " + path.filename().string());
    return fromJson(*text, vocabularySize);
}

Tokenizer Tokenizer::fromJson(std::string_view text, std::size_t vocabularySize)
try
{
    engine::checkModelJson(text, "tokenizer: \"tokenizer.json\"", engine::kMaxVocabularyFileBytes);
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        throw Error("tokenizer: \"tokenizer.json\" is not a JSON object");
    const json &model = root.contains("model") ? root["model"] : json();
    if (typeOf(model) != "BPE")
        throw Error("tokenizer: only byte-level BPE models are supported");
    if (!model.contains("vocab") || !model["vocab"].is_object() || !model.contains("merges") || !model["merges"].is_array())
        throw Error("tokenizer: the BPE model lacks its vocabulary or merges");
    if (model.value("byte_fallback", false))
        throw Error("tokenizer: byte fallback is not supported");

    Tokenizer tok;
    tok.m_nfc = isNfc(root.value("normalizer", json()));
    tok.m_ignoreMerges = model.value("ignore_merges", false);

    const auto idLimit = static_cast<int64_t>(std::min(vocabularySize, kMaxVocabularySize));
    auto setToken = [&tok, idLimit](const std::string &token, int64_t id, bool added) {
        if (id < 0 || id >= idLimit)
            throw Error("tokenizer: token id " + std::to_string(id) + " out of range (the vocabulary holds "
                        + std::to_string(idLimit) + " tokens)");
        auto index = static_cast<size_t>(id);
        if (index >= tok.m_idToToken.size()) {
            tok.m_idToToken.resize(index + 1);
            tok.m_isAdded.resize(index + 1);
            tok.m_isSpecial.resize(index + 1);
        }
        tok.m_idToToken[index] = token;
        tok.m_isAdded[index] = added;
        tok.m_vocab[token] = static_cast<TokenId>(id);
    };

    for (const auto &[token, id] : model["vocab"].items()) {
        if (!id.is_number_integer())
            throw Error("tokenizer: vocabulary entry \"" + token + "\" has no integer id");
        setToken(token, id.get<int64_t>(), false);
    }

    int rank = 0;
    for (const auto &merge : model["merges"]) {
        std::string left, right;
        if (merge.is_string()) {
            auto line = merge.get<std::string>();
            auto space = line.find(' ');
            if (space == std::string::npos || line.find(' ', space + 1) != std::string::npos)
                throw Error("tokenizer: malformed merge \"" + line + "\"");
            left = line.substr(0, space);
            right = line.substr(space + 1);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            left = merge[0].get<std::string>();
            right = merge[1].get<std::string>();
        } else {
            throw Error("tokenizer: malformed merge at rank " + std::to_string(rank));
        }
        // A result outside the vocabulary would make encode() give tokens the model was
        // not trained on.
        if (!tok.m_vocab.contains(left + right))
            throw Error("tokenizer: the merge \"" + left + " " + right + "\" makes a token that is not in the vocabulary");
        tok.m_mergeRanks.try_emplace(left + " " + right, rank++);
    }

    if (root.contains("added_tokens") && root["added_tokens"].is_array()) {
        for (const auto &entry : root["added_tokens"]) {
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer()
                || !entry.contains("content") || !entry["content"].is_string())
                throw Error("tokenizer: malformed added token");
            AddedToken added{static_cast<TokenId>(entry["id"].get<int64_t>()), entry["content"].get<std::string>(),
                             entry.value("special", false)};
            if (added.content.empty())
                throw Error("tokenizer: empty added token");
            setToken(added.content, entry["id"].get<int64_t>(), true);
            tok.m_isSpecial[static_cast<size_t>(added.id)] = added.special;
            tok.m_added.push_back(added);
        }
    }
    // Longest first, so that one added token that begins another does not shadow it.
    std::stable_sort(tok.m_added.begin(), tok.m_added.end(),
                     [](const AddedToken &a, const AddedToken &b) { return a.content.size() > b.content.size(); });

    auto pattern = preTokenizerPattern(root.value("pre_tokenizer", json()));
    if (!pattern.empty())
        tok.m_preTokenizer.emplace(pattern);

    const json &decoder = root.value("decoder", json());
    if (!decoder.is_null() && typeOf(decoder) != "ByteLevel")
        throw Error("tokenizer: unsupported decoder \"" + typeOf(decoder) + "\"");

    // Every byte must be encodable, or some text would have no tokens.
    for (const auto &byteText : byteTable().byteToText)
        if (!tok.m_vocab.contains(byteText))
            throw Error("tokenizer: the vocabulary lacks a byte-level token");
    return tok;
} catch (const nlohmann::json::exception &error) {
    throw Error(std::string("tokenizer: \"tokenizer.json\" is malformed: ") + error.what());
}

std::optional<TokenId> Tokenizer::tokenId(std::string_view token) const
{
    auto it = m_vocab.find(std::string(token));
    if (it == m_vocab.end())
        return std::nullopt;
    return it->second;
}

std::vector<TokenId> Tokenizer::encode(std::string_view text, bool parseSpecial) const
{
    std::vector<TokenId> out;
    // Added tokens are found in the text first; what lies between them is ordinary text.
    size_t done = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const AddedToken *hit = nullptr;
        for (const auto &added : m_added) {
            if ((parseSpecial || !added.special) && text.compare(pos, added.content.size(), added.content) == 0) {
                hit = &added;
                break;
            }
        }
        if (!hit) {
            ++pos;
            continue;
        }
        encodeOrdinary(text.substr(done, pos - done), out);
        out.push_back(hit->id);
        pos += hit->content.size();
        done = pos;
    }
    encodeOrdinary(text.substr(done), out);
    return out;
}

void Tokenizer::encodeOrdinary(std::string_view text, std::vector<TokenId> &out) const
{
    if (text.empty())
        return;
    std::string normalized;
    if (m_nfc) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
        auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        // Text that is not valid UTF-8 would be altered by the round trip through UTF-16: leave it as it is.
        std::string check;
        source.toUTF8String(check);
        if (U_SUCCESS(status) && check == text) {
            auto result = nfc->normalize(source, status);
            if (U_SUCCESS(status)) {
                result.toUTF8String(normalized);
                text = normalized;
            }
        }
    }
    if (!m_preTokenizer) {
        encodeWord(text, out);
        return;
    }
    for (auto piece : m_preTokenizer->split(text))
        encodeWord(piece, out);
}

void Tokenizer::encodeWord(std::string_view word, std::vector<TokenId> &out) const
{
    const auto &table = byteTable();
    std::vector<std::string> parts;
    parts.reserve(word.size());
    for (unsigned char byte : word)
        parts.push_back(table.byteToText[byte]);

    if (m_ignoreMerges) {
        std::string whole;
        for (const auto &p : parts)
            whole += p;
        if (auto it = m_vocab.find(whole); it != m_vocab.end()) {
            out.push_back(it->second);
            return;
        }
    }

    // Merge the adjacent pair of lowest rank until no pair has one.
    std::string key;
    while (parts.size() > 1) {
        int best = INT_MAX;
        size_t bestAt = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            key.assign(parts[i]).append(" ").append(parts[i + 1]);
            auto it = m_mergeRanks.find(key);
            if (it != m_mergeRanks.end() && it->second < best) {
                best = it->second;
                bestAt = i;
            }
        }
        if (best == INT_MAX)
            break;
        const std::string left = parts[bestAt], right = parts[bestAt + 1];
        std::vector<std::string> merged;
        merged.reserve(parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i + 1 < parts.size() && parts[i] == left && parts[i + 1] == right) {
                merged.push_back(left + right);
                ++i;
            } else {
                merged.push_back(std::move(parts[i]));
            }
        }
        parts = std::move(merged);
    }

    // Single bytes and merge results: both checked against the vocabulary at load.
    for (const auto &part : parts)
        out.push_back(m_vocab.at(part));
}

bool Tokenizer::isSpecial(TokenId id) const
{
    return id >= 0 && static_cast<size_t>(id) < m_isSpecial.size() && m_isSpecial[static_cast<size_t>(id)];
}

std::string Tokenizer::decode(const std::vector<TokenId> &ids, bool skipSpecial) const
{
    const auto &table = byteTable();
    std::string bytes;
    for (TokenId id : ids) {
        if (id < 0 || static_cast<size_t>(id) >= m_idToToken.size() || (skipSpecial && isSpecial(id)))
            continue;
        const auto &token = m_idToToken[static_cast<size_t>(id)];
        if (m_isAdded[static_cast<size_t>(id)]) {
            bytes += token;
            continue;
        }
        for (auto ch : utf8Characters(token)) {
            auto cp = singleCodePoint(ch);
            auto it = cp ? table.codePointToByte.find(*cp) : table.codePointToByte.end();
            if (it != table.codePointToByte.end())
                bytes += static_cast<char>(it->second);
        }
    }
    return bytes;
}

} // namespace lm
