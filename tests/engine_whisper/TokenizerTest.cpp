/*
 * Checks the tokenizer made from the test vocabulary: how it decodes byte-level, timestamp and
 * control tokens with and without skipping special ones, how it finds control and language tokens,
 * that it loads either file layout, and that each bad input gives a whisper::Error whose message
 * names the culprit.
 */
#include "TestVocabulary.h"
#include "TempDir.h"

#include "whisper/Error.h"
#include "whisper/Tokenizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace testvocab;

TEST(Tokenizer, DecodesBytesTimestampsAndControlTokens)
{
    const whisper::Tokenizer tokenizer = testvocab::tokenizer();
    struct Case {
        std::vector<int> tokens;
        bool skipSpecial;
        std::string text;
    };
    // timestamp(1.24) is kTimestampBegin + 62 (1.24 s at 50 per second, rounded) and decodes back
    // as <|1.24|>; timestamp(30) is kTimestampBegin + 1500, the vocabulary's last token. With
    // skipping on, timestamps and control tokens vanish, and the id -3 is dropped without an
    // error.
    const std::vector<Case> cases = {
        {{kHello, kWorld, kPeriod}, false, " hello world."},
        {{kThe, kEAcuteLead, kEAcuteTail}, false, " the\xC3\xA9"}, // one character from two tokens
        {{kNewline}, false, "\n"},
        {{timestamp(0), kHello, timestamp(1.24)}, false, "<|0.00|> hello<|1.24|>"},
        {{timestamp(0), kHello, timestamp(30)}, true, " hello"},
        {{kStart, kGerman, kTranscribe, kHello}, false, "<|startoftranscript|><|de|><|transcribe|> hello"},
        {{kStart, kGerman, kTranscribe, kHello, kEndOfText}, true, " hello"},
        {{-3, kHello}, false, " hello"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenizer.decode(c.tokens, c.skipSpecial), c.text);
}

TEST(Tokenizer, FindsControlAndLanguageTokens)
{
    const whisper::Tokenizer tokenizer = testvocab::tokenizer();
    const whisper::SpecialTokens& s = tokenizer.special();
    EXPECT_EQ(s.endOfText, kEndOfText);
    EXPECT_EQ(s.startOfTranscript, kStart);
    EXPECT_EQ(s.transcribe, kTranscribe);
    EXPECT_EQ(s.noSpeech, kNoSpeech);
    EXPECT_EQ(s.timestampBegin, kTimestampBegin);
    // Exactly the three language entries are found; an unknown code gives nullopt and a
    // non-language token an empty code.
    ASSERT_EQ(s.languages.size(), 3u);
    EXPECT_EQ(tokenizer.languageToken("de"), kGerman);
    EXPECT_EQ(tokenizer.languageToken("xx"), std::nullopt);
    EXPECT_EQ(tokenizer.languageCode(kFrench), "fr");
    EXPECT_EQ(tokenizer.languageCode(kHello), "");
}

TEST(Tokenizer, AcceptsTheOlderNoCaptionsToken)
{
    // The same id under the older name must still be taken as the no-speech token.
    auto entries = testvocab::entries();
    entries.erase("<|nospeech|>");
    entries["<|nocaptions|>"] = kNoSpeech;
    EXPECT_EQ(whisper::Tokenizer(entries).special().noSpeech, kNoSpeech);
}

TEST(Tokenizer, LoadsBothFileLayouts)
{
    TempDir split;
    nlohmann::json vocab = nlohmann::json::object(), added = nlohmann::json::object();
    // Entries of the form <|...|> go into the added tokens, the rest into the plain vocabulary.
    for (const auto& [text, id] : testvocab::entries())
        (text.starts_with("<|") ? added : vocab)[text] = id;
    split.write("vocab.json", vocab.dump());
    split.write("added_tokens.json", added.dump());
    EXPECT_EQ(whisper::Tokenizer::load(split.path()).decode(std::vector{kHello, kWorld}, false), " hello world");

    TempDir combined;
    nlohmann::json json;
    json["model"]["vocab"] = vocab;
    json["added_tokens"] = nlohmann::json::array();
    // The single-file layout nests the vocabulary under model.vocab and lists added tokens as
    // objects; finding noSpeech shows those were read.
    for (const auto& [text, id] : added.items())
        json["added_tokens"].push_back({{"id", id}, {"content", text}, {"special", true}});
    combined.write("tokenizer.json", json.dump());
    EXPECT_EQ(whisper::Tokenizer::load(combined.path()).special().noSpeech, kNoSpeech);
}

TEST(Tokenizer, BadFilesGiveErrorsNamingTheFile)
{
    // Fails the test when loading succeeds; otherwise the error text must contain the fragment.
    const auto expectError = [](const TempDir& dir, const std::string& fragment) {
        try {
            whisper::Tokenizer::load(dir.path());
            ADD_FAILURE() << "no error for " << fragment;
        } catch (const whisper::Error& e) {
            EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
        }
    };
    TempDir missing;
    expectError(missing, "vocab.json");

    TempDir broken;
    broken.write("tokenizer.json", "{\"model\": ");
    expectError(broken, "tokenizer.json");

    TempDir badId;
    badId.write("vocab.json", R"({"a": -4})");
    expectError(badId, "vocab.json");

    // A vocabulary that parses but lacks the control tokens is refused, naming the end token.
    TempDir noControls;
    noControls.write("vocab.json", R"({"a": 0})");
    expectError(noControls, "<|endoftext|>");
}
