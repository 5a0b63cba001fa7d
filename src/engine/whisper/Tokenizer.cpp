/*
 * Builds an id-to-text table from the vocabulary files. load picks "tokenizer.json", or else
 * "vocab.json" plus an optional "added_tokens.json"; readJson and addEntries turn each file into
 * one text-to-id map. The constructor turns every ordinary piece into raw bytes through the
 * byte-to-character table, keeps control tokens as text, resolves the special ids, derives where
 * timestamps start and collects the language tokens. decode walks the ids, printing timestamps
 * from their offset and appending stored bytes for the rest. Lookups by text reach only control
 * tokens.
 */
#include "Tokenizer.h"

#include "Error.h"

#include "common/ModelJson.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>

namespace whisper {

namespace {

// The byte-level BPE files spell each byte as one printable character: printable
// Latin-1 bytes as themselves, the other 68 bytes as U+0100 onwards, in byte order.
std::array<int, 512> characterToByteTable()
{
    // Sized 512 so the highest mapped code point, U+0143, fits; the unprintable bytes are 0–32,
    // 127–160 and 173, and every slot no byte maps to stays -1.
    std::array<int, 512> table;
    table.fill(-1);
    int next = 256;
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174);
        // Example: byte 0 is the first unprintable byte and takes 256; byte 32, the 33rd, takes
        // 288, so the vocabulary character U+0120 stands for a space.
        table[static_cast<std::size_t>(printable ? byte : next++)] = byte;
    }
    return table;
}

// Raw bytes of a vocabulary piece; nothing when it holds a character outside the table.
std::optional<std::string> pieceBytes(std::string_view utf8)
{
    // Built once, on the first call.
    static const std::array<int, 512> table = characterToByteTable();
    std::string bytes;
    // Only one- and two-byte UTF-8 sequences are decoded, which covers every code point the table
    // can map; i advances by the sequence length.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        unsigned codePoint;
        std::size_t length;
        if (lead < 0x80) {
            codePoint = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // Example: U+0120 arrives as 0xC4 0xA0; (0x04 << 6) | 0x20 gives 288, which the table
            // maps to byte 32.
            codePoint = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            length = 2;
        } else {
            return std::nullopt; // every mapped character lies below U+0800
        }
        // Rejects ASCII characters the table leaves at -1, such as a literal space, and code
        // points from U+0200 upward.
        if (codePoint >= table.size() || table[codePoint] < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(table[codePoint]));
        i += length;
    }
    return bytes;
}

// Whisper's vocabularies hold about 52,000 tokens; a larger id means a broken file and
// would only make the id table huge.
constexpr long long kMaxTokenId = 1 << 20;

bool isControlText(std::string_view text)
{
    // At least four characters, so "<|>", whose prefix and suffix overlap, is not a control token;
    // the language-code extraction relies on stripping two characters from each end.
    return text.size() >= 4 && text.starts_with("<|") && text.ends_with("|>");
}

nlohmann::json readJson(const std::filesystem::path& path, std::size_t maxBytes)
{
    // When readModelFile gives nothing the file counts as unreadable; the text then passes
    // checkModelJson before it is parsed.
    const std::optional<std::string> text = engine::readModelFile(path, maxBytes);
    if (!text)
        throw Error("Cannot read the tokenizer file " + path.string() + ".");
    engine::checkModelJson(*text, "The tokenizer file " + path.string(), maxBytes);
    try {
        // Parse failures are rethrown as Error carrying the path and the parser's message.
        return nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        throw Error("The tokenizer file " + path.string() + " is not valid JSON: " + e.what());
    }
}

void addEntries(const nlohmann::json& object, const std::filesystem::path& path,
                std::unordered_map<std::string, int>& vocabulary)
{
    if (!object.is_object())
        throw Error("The tokenizer file " + path.string() + " holds no token table.");
    for (const auto& [text, id] : object.items()) {
        // The id must be an integer in [0, kMaxTokenId] before get<int>, so the conversion fits
        // and the constructor's table stays at most about a million entries.
        if (!id.is_number_integer() || id.get<long long>() < 0 || id.get<long long>() > kMaxTokenId)
            throw Error("The tokenizer file " + path.string() + " gives the token \"" + text + "\" a bad id.");
        // A text already present takes the later id, so entries read afterwards override earlier
        // ones.
        vocabulary[text] = id.get<int>();
    }
}

} // namespace

Tokenizer Tokenizer::load(const std::filesystem::path& folder)
{
    std::unordered_map<std::string, int> vocabulary;
    const auto combined = folder / "tokenizer.json";
    try {
        // When "tokenizer.json" exists it alone is used; "vocab.json" and "added_tokens.json" are
        // then never read.
        if (std::filesystem::exists(combined)) {
            const nlohmann::json json = readJson(combined, engine::kMaxVocabularyFileBytes);
            if (!json.contains("model") || !json["model"].contains("vocab"))
                throw Error("The tokenizer file " + combined.string() + " has no model vocabulary.");
            addEntries(json["model"]["vocab"], combined, vocabulary);
            // Each added token needs an integer id in range and string content; it overrides a
            // model vocabulary entry of the same text.
            if (json.contains("added_tokens")) {
                for (const auto& token : json["added_tokens"]) {
                    if (!token.contains("id") || !token.contains("content") || !token["id"].is_number_integer()
                        || !token["content"].is_string() || token["id"].get<long long>() < 0
                        || token["id"].get<long long>() > kMaxTokenId)
                        throw Error("The tokenizer file " + combined.string() + " has a malformed added token.");
                    vocabulary[token["content"].get<std::string>()] = token["id"].get<int>();
                }
            }
            return Tokenizer(vocabulary);
        }
        // Without "tokenizer.json", "vocab.json" is required (readJson throws when it cannot be
        // read); "added_tokens.json" is optional and read under the smaller settings size limit.
        const auto vocabFile = folder / "vocab.json";
        addEntries(readJson(vocabFile, engine::kMaxVocabularyFileBytes), vocabFile, vocabulary);
        const auto addedFile = folder / "added_tokens.json";
        if (std::filesystem::exists(addedFile))
            addEntries(readJson(addedFile, engine::kMaxSettingsFileBytes), addedFile, vocabulary);
        return Tokenizer(vocabulary);
    } catch (const nlohmann::json::exception& e) {
        // Library errors not caught earlier, such as a type mismatch while walking the JSON, are
        // reported naming the folder.
        throw Error("The tokenizer in " + folder.string() + " is malformed: " + e.what());
    }
}

Tokenizer::Tokenizer(const std::unordered_map<std::string, int>& vocabulary)
{
    // The table spans ids 0 to the highest; ids missing from the vocabulary keep an empty piece
    // and are not controls, so they decode to nothing. An empty vocabulary gives size 0 and then
    // fails on the first required control token.
    int highest = -1;
    for (const auto& [text, id] : vocabulary)
        highest = std::max(highest, id);
    m_pieces.resize(static_cast<std::size_t>(highest + 1));
    m_isControl.resize(m_pieces.size(), false);
    for (const auto& [text, id] : vocabulary) {
        const auto index = static_cast<std::size_t>(id);
        // Control tokens are stored as their text and indexed by it; every other piece must
        // convert to raw bytes or the whole construction fails.
        if (isControlText(text)) {
            m_pieces[index] = text;
            m_isControl[index] = true;
            m_controls[text] = id;
        } else if (auto bytes = pieceBytes(text)) {
            m_pieces[index] = std::move(*bytes);
        } else {
            throw Error("The tokenizer holds a token that is not in byte-level form: \"" + text + "\".");
        }
    }

    // Returns the id of the first name found, so alternatives are tried in order; the error names
    // only the first.
    const auto required = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (auto id = tokenId(name))
                return *id;
        }
        throw Error(std::string("The tokenizer lacks the control token ") + *names.begin() + ".");
    };
    m_special.endOfText = required({"<|endoftext|>"});
    m_special.startOfTranscript = required({"<|startoftranscript|>"});
    m_special.translate = required({"<|translate|>"});
    m_special.transcribe = required({"<|transcribe|>"});
    m_special.startOfLm = required({"<|startoflm|>"});
    m_special.startOfPrevious = required({"<|startofprev|>"});
    m_special.noSpeech = required({"<|nospeech|>", "<|nocaptions|>"});
    m_special.noTimestamps = required({"<|notimestamps|>"});
    // Timestamp ids are not looked up but placed right after "<|notimestamps|>"; when the
    // vocabulary holds "<|0.00|>" it must sit there or construction fails.
    m_special.timestampBegin = m_special.noTimestamps + 1;
    if (auto first = tokenId("<|0.00|>"); first && *first != m_special.timestampBegin)
        throw Error("The tokenizer's timestamp tokens do not follow <|notimestamps|>.");

    // Language tokens are the control tokens strictly between start-of-transcript and translate,
    // in id order; substr drops "<|" and "|>", so "<|de|>" gives "de".
    for (int id = m_special.startOfTranscript + 1; id < m_special.translate; ++id) {
        const auto index = static_cast<std::size_t>(id);
        if (index < m_pieces.size() && m_isControl[index])
            m_special.languages.emplace_back(m_pieces[index].substr(2, m_pieces[index].size() - 4), id);
    }
}

std::optional<int> Tokenizer::tokenId(std::string_view text) const
{
    // Only control tokens are indexed by text, so ordinary pieces are never found here; the view
    // is copied into a std::string for the lookup.
    if (auto it = m_controls.find(std::string(text)); it != m_controls.end())
        return it->second;
    return std::nullopt;
}

std::optional<int> Tokenizer::languageToken(std::string_view code) const
{
    // Linear search over the language list; the first match wins.
    for (const auto& [name, id] : m_special.languages) {
        if (name == code)
            return id;
    }
    return std::nullopt;
}

std::string Tokenizer::languageCode(int token) const
{
    for (const auto& [name, id] : m_special.languages) {
        if (id == token)
            return name;
    }
    return {};
}

std::string Tokenizer::decode(std::span<const int> tokens, bool skipSpecial) const
{
    std::string text;
    for (int token : tokens) {
        // Tested before the range check because timestamp ids may lie beyond the table. Example:
        // with timestampBegin N, token N + 62 gives 62 × 0.02 and reads "<|1.24|>".
        if (token >= m_special.timestampBegin) {
            if (!skipSpecial) {
                // to_chars, not printf: the host application may have set a locale with decimal commas.
                char seconds[32];
                const auto end = std::to_chars(seconds, seconds + sizeof seconds,
                                               (token - m_special.timestampBegin) * 0.02, std::chars_format::fixed, 2)
                                     .ptr;
                text += "<|";
                text.append(seconds, end);
                text += "|>";
            }
            continue;
        }
        // Negative ids and ids past the table are dropped without notice.
        if (token < 0 || token >= size())
            continue;
        const auto index = static_cast<std::size_t>(token);
        if (skipSpecial && m_isControl[index])
            continue;
        text += m_pieces[index];
    }
    return text;
}

} // namespace whisper
