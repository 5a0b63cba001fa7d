/*
 * Drives whisper::transcribeSamples end to end with a ScriptedModel, whose per-step callback
 * writes the logits, so each decoding rule can be checked against a known token script. The
 * Decoding fixture owns the tokenizer, thread pool, mel front end and a progress log that each run
 * fills through its callback. The scripted model records the sequences it was fed and the windows
 * it saw, and the tests inspect these afterwards. Standalone tests call the timestamp logit rules
 * and the compression ratio directly. Audio is built as sample vectors at 16000 samples per
 * second.
 */
#include "ScriptedModel.h"
#include "TestVocabulary.h"

#include "whisper/Error.h"
#include "whisper/MelSpectrogram.h"
#include "whisper/Transcription.h"
#include "whisper/WindowDecoder.h"

#include "common/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace testvocab;
using whisper::DecodingOptions;
using whisper::Result;

namespace {

// The English transcription start sequence. Tests compare fed sequences against it and subtract
// its length from a fed sequence to count the tokens sampled so far.
const std::vector<int> kEnglishStart = {kStart, kEnglish, kTranscribe};

class Decoding : public ::testing::Test {
protected:
    // Runs one transcription with the fixture's shared front end, tokenizer and pool, and appends
    // every progress fraction to progress, which accumulates across runs within one test. The
    // opening-timestamp limit defaults to index 50; passing std::nullopt removes it.
    std::vector<Result> run(ScriptedModel& model, std::span<const float> samples, const DecodingOptions& options,
                            bool multilingual = true, std::stop_token stop = {}, std::optional<int> maxInitialTimestampIndex = 50)
    {
        const whisper::TranscriptionSetup setup{front, tokenizer, pool, multilingual, 448, maxInitialTimestampIndex};
        return whisper::transcribeSamples(model, setup, samples, options, stop, [&](double f) { progress.push_back(f); });
    }

    static DecodingOptions english()
    {
        DecodingOptions options;
        options.language = "en";
        return options;
    }

    whisper::Tokenizer tokenizer = testvocab::tokenizer();
    engine::ThreadPool pool{2};
    whisper::MelSpectrogram front{whisper::hannWindow(whisper::kFftSize), whisper::melFilterBank(80), 80};
    std::vector<double> progress;
};

// Zero samples at 16000 per second, with the fractional count truncated: silence(1.5) gives 24000
// samples and silence(10) gives 160000.
std::vector<float> silence(double seconds) { return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.0f); }

} // namespace

TEST(TimestampRules, AllowOnlyWellFormedTimestampSequences)
{
    const whisper::Tokenizer tokenizer = testvocab::tokenizer();
    struct Case {
        const char* name;
        std::vector<int> sampled;
        std::vector<int> allowed;
        std::vector<int> blocked;
        // Limit on the index of the opening timestamp; when empty, the first case shows that a
        // late opening such as timestamp(7) stays allowed.
        std::optional<int> maxInitialTimestampIndex = std::nullopt;
    };
    // With the limit at index 50 and 0.02 s per timestamp, timestamp(1) (50 × 0.02 s) may open the
    // window but timestamp(1.02) may not. Once text follows, the later cases show the limit no
    // longer applies and timestamps must not go backwards.
    const std::vector<Case> cases = {
        {"window opens with a timestamp", {}, {timestamp(0), timestamp(7)}, {kHello, kEndOfText, kNoTimestamps}},
        {"and at most the model's limit in", {}, {timestamp(0), timestamp(1)}, {timestamp(1.02), timestamp(17.92), kHello}, 50},
        {"the limit holds for the opening only", {timestamp(0), kHello}, {timestamp(1.02), timestamp(17.92)}, {}, 50},
        {"text follows the opening timestamp", {timestamp(0)}, {kHello, kEndOfText}, {timestamp(0), timestamp(3)}},
        {"text or a later timestamp", {timestamp(0), kHello}, {kHello, kEndOfText, timestamp(0.02)}, {timestamp(0)}},
        {"after a closing timestamp: the next opening or the end", {timestamp(0), kHello, timestamp(1)},
         {kEndOfText, timestamp(1), timestamp(2)}, {kHello, timestamp(0.98)}},
        {"after a pair: text", {timestamp(0), kHello, timestamp(1), timestamp(1)}, {kHello}, {timestamp(1), timestamp(5)}},
    };
    for (const Case& c : cases) {
        // Text likelier than all timestamps together, so only the structural rules act.
        std::vector<float> logits(kSize, 0.0f);
        // Every id below kTimestampBegin, text and special tokens alike, gets 20 while all
        // timestamps stay at 0.
        for (int t = 0; t < kTimestampBegin; ++t)
            logits[static_cast<std::size_t>(t)] = 20.0f;
        // A surviving token keeps a finite logit and a blocked one becomes non-finite, which is
        // all the two loops below check.
        whisper::applyTimestampRules(logits, c.sampled, tokenizer.special(), c.maxInitialTimestampIndex);
        for (int token : c.allowed)
            EXPECT_TRUE(std::isfinite(logits[static_cast<std::size_t>(token)])) << c.name << ": token " << token;
        for (int token : c.blocked)
            EXPECT_FALSE(std::isfinite(logits[static_cast<std::size_t>(token)])) << c.name << ": token " << token;
    }
}

TEST(TimestampRules, TimestampsWinWhenTogetherLikelierThanAnyText)
{
    const whisper::Tokenizer tokenizer = testvocab::tokenizer();
    std::vector<float> logits(kSize, 0.0f); // 1501 timestamps outweigh any one text token
    const std::vector<int> sampled = {timestamp(0), kHello};
    // With every logit equal, the timestamps' summed probability after a text token beats the best
    // single text token, so text and the end token are masked and only timestamps remain.
    whisper::applyTimestampRules(logits, sampled, tokenizer.special(), 50);
    EXPECT_FALSE(std::isfinite(logits[kHello]));
    EXPECT_FALSE(std::isfinite(logits[kEndOfText]));
    EXPECT_TRUE(std::isfinite(logits[static_cast<std::size_t>(timestamp(2))]));
}

// Repetition compresses well, so 40 copies of one word rate above 2.4 while ordinary prose rates
// below it; empty text rates exactly 0.
TEST(CompressionRatio, RatesRepetitionHigh)
{
    std::string repeated;
    for (int i = 0; i < 40; ++i)
        repeated += " hello";
    EXPECT_GT(whisper::compressionRatio(repeated), 2.4f);
    EXPECT_LT(whisper::compressionRatio("The quick brown fox jumps over the lazy dog."), 2.4f);
    EXPECT_EQ(whisper::compressionRatio(""), 0.0f);
}

TEST_F(Decoding, GreedyWindowBecomesTimedSegmentsWithTheirValues)
{
    // One pair closes at 1 s and a lone timestamp at 2.5 s ends the window, giving two segments,
    // 0–1 s and 1–2.5 s.
    const std::vector<int> text = {timestamp(0), kHello, kWorld, timestamp(1), timestamp(1), kThe, kPeriod, timestamp(2.5)};
    ScriptedModel model([&](const ScriptedModel::Step& step, std::vector<float>& logits) { follow(step.sequence, 3, text, logits); });
    const auto results = run(model, silence(10), english());

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].language, "en");
    EXPECT_EQ(results[0].end, 10.0);
    ASSERT_EQ(model.windows.size(), 1u); // ends on a lone timestamp: the window is done
    // The first feed is the start token alone, whose logits the no-speech test below also uses;
    // the third feed is the full English start sequence.
    EXPECT_EQ(model.fed.front(), std::vector<int>{kStart});
    EXPECT_EQ(model.fed[2], kEnglishStart);

    const auto& segments = results[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_DOUBLE_EQ(segments[0].start, 0.0);
    EXPECT_DOUBLE_EQ(segments[0].end, 1.0);
    EXPECT_EQ(segments[0].text, "<|0.00|> hello world<|1.00|>");
    EXPECT_EQ(segments[0].tokens, (std::vector<int>{timestamp(0), kHello, kWorld, timestamp(1)}));
    EXPECT_DOUBLE_EQ(segments[1].start, 1.0);
    EXPECT_DOUBLE_EQ(segments[1].end, 2.5);
    EXPECT_EQ(segments[1].text, "<|1.00|> the.<|2.50|>");
    // Scripted tokens are near-certain, so average log-probability is near 0 and no-speech
    // probability near 0. Temperature 0 means the first, greedy attempt was kept.
    for (const auto& segment : segments) {
        EXPECT_GT(segment.avgLogProb, -0.001f);
        EXPECT_LT(segment.noSpeechProb, 0.01f);
        EXPECT_NEAR(segment.compressionRatio, 17.0f / 25.0f, 0.3f); // short text barely compresses
        EXPECT_EQ(segment.temperature, 0.0f);
    }

    // Same script with skipSpecialTokens: the timestamp markers drop out of the text and only the
    // words remain.
    auto plain = english();
    plain.skipSpecialTokens = true;
    ScriptedModel again([&](const ScriptedModel::Step& step, std::vector<float>& logits) { follow(step.sequence, 3, text, logits); });
    EXPECT_EQ(run(again, silence(10), plain)[0].segments[0].text, " hello world");
}

TEST_F(Decoding, SuppressedTokensAreNeverSampledAndBeginSuppressedOnesNeverFirst)
{
    // Each step has a first and a second choice.
    const auto script = [](const ScriptedModel::Step& step, std::vector<float>& logits) {
        const auto prefer = [&](int first, int second) {
            logits[static_cast<std::size_t>(first)] = 30.0f;
            logits[static_cast<std::size_t>(second)] = 25.0f;
        };
        // Step index within the window, that is the count of tokens already sampled after the
        // three-token start sequence.
        switch (static_cast<long>(step.sequence.size()) - static_cast<long>(kEnglishStart.size())) {
        case 0: prefer(timestamp(0), timestamp(0.5)); break;
        case 1: prefer(kPeriod, kHello); break;
        case 2: prefer(timestamp(1), kPeriod); break;
        default: prefer(kEndOfText, kWorld); break;
        }
    };
    struct Case {
        std::vector<int> suppress, beginSuppress;
        std::string text;
    };
    // suppress removes a token at every step, so with kPeriod suppressed the second choice kHello
    // wins at step 1. beginSuppress acts on the first sampled token only, so suppressing
    // timestamp(0) makes timestamp(0.5) open the window, while suppressing kPeriod there changes
    // nothing.
    const Case cases[] = {
        {{}, {}, "<|0.00|>.<|1.00|>"},
        {{kPeriod}, {}, "<|0.00|> hello<|1.00|>"},
        {{}, {timestamp(0)}, "<|0.50|>.<|1.00|>"},
        {{}, {kPeriod}, "<|0.00|>.<|1.00|>"}, // the first token is the opening timestamp
        {{kPeriod, kSize + 5}, {timestamp(0), -1}, "<|0.50|> hello<|1.00|>"}, // ids outside the vocabulary are ignored
    };
    for (const Case& c : cases) {
        ScriptedModel model(script);
        // The same positional fields as in run, followed by the suppress and begin-suppress lists;
        // no stop token or progress callback is passed.
        const whisper::TranscriptionSetup setup{front, tokenizer, pool, true, 448, 50, c.suppress, c.beginSuppress};
        const auto results = whisper::transcribeSamples(model, setup, silence(5), english(), {}, {});
        ASSERT_EQ(results.size(), 1u);
        std::string text;
        for (const auto& segment : results[0].segments)
            text += segment.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(Decoding, NextWindowStartsAtTheLastCompleteSegment)
{
    // Window 0 closes a pair at 5 s and leaves kWorld unfinished, so decoding resumes at 5 s.
    // Window 1 ends on a lone timestamp, so its whole 30 s is consumed and window 2 starts at 35
    // s. Window 2 likewise consumes 30 s, reaching 65 s, past the 40 s audio, so exactly three
    // windows run.
    const std::vector<std::vector<int>> windows = {
        {timestamp(0), kHello, timestamp(5), timestamp(5), kWorld}, // unfinished second segment
        {timestamp(0), kThe, timestamp(2)},                         // no pair: the whole window
        {timestamp(0), kPeriod, timestamp(1)},
    };
    ScriptedModel model([&](const ScriptedModel::Step& step, std::vector<float>& logits) {
        follow(step.sequence, 3, windows[static_cast<std::size_t>(step.window)], logits);
    });
    auto options = english();
    // Without voice-activity chunking the 40 s of silence stays one chunk, and only the seek
    // positions decide where windows start.
    options.chunkByVoiceActivity = false;
    const auto results = run(model, silence(40), options);

    ASSERT_EQ(model.windows.size(), 3u);
    ASSERT_EQ(results.size(), 1u);
    const auto& segments = results[0].segments;
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_DOUBLE_EQ(segments[0].start, 0.0);
    EXPECT_DOUBLE_EQ(segments[0].end, 5.0);
    EXPECT_DOUBLE_EQ(segments[1].start, 5.0); // second window at 5 s
    EXPECT_DOUBLE_EQ(segments[1].end, 7.0);
    EXPECT_DOUBLE_EQ(segments[2].start, 35.0); // third at 5 + 30 s
    EXPECT_DOUBLE_EQ(segments[2].end, 36.0);
    // Progress fractions never go backwards, and the last one reports completion.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(Decoding, SegmentTimesStayInsideTheAudio)
{
    // 2.78 s of audio: a timestamp past its end closes the window there, and every
    // segment time is cut to the end of the audio.
    struct Case {
        const char* name;
        std::vector<int> text;
        std::vector<std::pair<double, double>> segments;
        std::size_t sampled; // tokens the decoder asked for, the start sequence left out
    };
    // A model without the opening limit lets the last window open past the end.
    const Case cases[] = {
        {"closing past the end", {timestamp(0), kHello, timestamp(17.92)}, {{0.0, 2.78}}, 3},
        {"opening past the end", {timestamp(0), kHello, timestamp(2), timestamp(5), kWorld, timestamp(8)}, {{0.0, 2.0}}, 4},
        {"starting past the end", {timestamp(5), kHello, timestamp(6)}, {}, 1},
    };
    // In the first case 17.92 s lies past 2.78 s, so the segment is cut to 2.78 and sampling stops
    // after 3 tokens. In the second, the 5 s opening ends the window after 4 tokens and keeps only
    // 0–2 s. In the third, a first timestamp at 5 s leaves no segment.
    for (const auto& c : cases) {
        ScriptedModel model([&](const ScriptedModel::Step& step, std::vector<float>& logits) { follow(step.sequence, 3, c.text, logits); });
        auto options = english();
        options.chunkByVoiceActivity = false;
        const auto results = run(model, silence(2.78), options, true, {}, std::nullopt);
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(model.windows.size(), 1u) << c.name;
        // The last fed sequence holds the start sequence and every sampled token except the last,
        // hence the +1: a last feed of 5 tokens means 5 − 3 + 1 = 3 sampled.
        EXPECT_EQ(model.fed.back().size() - kEnglishStart.size() + 1, c.sampled) << c.name; // the last one is not fed
        const auto& segments = results[0].segments;
        ASSERT_EQ(segments.size(), c.segments.size()) << c.name;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_NEAR(segments[i].start, c.segments[i].first, 1e-9) << c.name;
            EXPECT_NEAR(segments[i].end, c.segments[i].second, 1e-9) << c.name;
        }
    }
}

TEST_F(Decoding, FallbackRetriesWarmerOnEachTrigger)
{
    // Varied text that compresses poorly, unlike repetitive, which repeats kHello 80 times between
    // the same timestamps.
    const std::vector<int> good = {timestamp(0), kHello, kWorld, kPeriod, kThe, kHello, kWorld, kPeriod, kThe, kHello, timestamp(3)};
    std::vector<int> repetitive = {timestamp(0)};
    repetitive.insert(repetitive.end(), 80, kHello);
    repetitive.push_back(timestamp(3));

    struct Case {
        const char* name;
        std::function<void(const ScriptedModel::Step&, std::vector<float>&)> script;
        float expectedTemperature;
    };
    // Each case fails one check until some attempt, and the kept temperature grows by 0.2 per
    // retry: in the first case attempt 0 is repetitive and attempt 1 passes at 0.2.
    const std::vector<Case> cases = {
        {"compression ratio", [&](const ScriptedModel::Step& step, std::vector<float>& logits) {
             follow(step.sequence, 3, step.attempt == 0 ? repetitive : good, logits);
         }, 0.2f},
        // The first token's logits come from the start sequence, the same at every temperature.
        {"first token log-probability", [&](const ScriptedModel::Step& step, std::vector<float>& logits) {
             follow(step.sequence, 3, good, logits);
             if (step.sequence.size() == 3)
                 logits[static_cast<std::size_t>(timestamp(0))] = 0.0f; // one of 1501 equal timestamps
         }, 1.0f},
        {"average log-probability", [&](const ScriptedModel::Step& step, std::vector<float>& logits) {
             // Attempts 0–2 pass 0.5 to follow and attempt 3 passes 30. Attempt 3 is the first to
             // clear the average log-probability check, so the result carries 3 × 0.2 = 0.6.
             // Timestamps after the first are pushed down to −10.
             follow(step.sequence, 3, good, logits, step.attempt < 3 ? 0.5f : 30.0f);
             for (int t = timestamp(0.02); t < kSize; ++t)
                 logits[static_cast<std::size_t>(t)] = -10.0f;
         }, 0.6f},
        {"every attempt fails: the last one stands", [&](const ScriptedModel::Step& step, std::vector<float>& logits) {
             // Every attempt is repetitive, so the result of the last attempt, at temperature 1.0,
             // is kept.
             follow(step.sequence, 3, repetitive, logits);
         }, 1.0f},
    };
    for (const Case& c : cases) {
        ScriptedModel model(c.script);
        const auto results = run(model, silence(5), english());
        ASSERT_EQ(results.size(), 1u) << c.name;
        ASSERT_FALSE(results[0].segments.empty()) << c.name;
        EXPECT_FLOAT_EQ(results[0].segments[0].temperature, c.expectedTemperature) << c.name;
    }

    auto untriggered = english();
    // Without a first-token threshold the same unlikely opening no longer triggers fallback, and
    // the greedy result at temperature 0 stands.
    untriggered.firstTokenLogProbThreshold.reset();
    ScriptedModel model(cases[1].script);
    EXPECT_EQ(run(model, silence(5), untriggered)[0].segments.at(0).temperature, 0.0f);
}

TEST_F(Decoding, LikelyNoSpeechWindowIsSilenceWithoutSampling)
{
    ScriptedModel model([](const ScriptedModel::Step& step, std::vector<float>& logits) {
        if (step.sequence.size() == 1)
            logits[kNoSpeech] = 10.0f; // p ≈ 0.94 right after the start token
        follow(step.sequence, 3, {timestamp(0), kHello, timestamp(1)}, logits);
    });
    // A no-speech probability over the threshold skips the window: there are no segments, and no
    // feed goes beyond the start sequence.
    const auto results = run(model, silence(5), english());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].segments.empty());
    for (const auto& sequence : model.fed)
        EXPECT_LE(sequence.size(), 3u);

    // Just below the threshold the window is decoded, carrying its probability.
    ScriptedModel unsure([](const ScriptedModel::Step& step, std::vector<float>& logits) {
        if (step.sequence.size() == 1)
            logits[kNoSpeech] = std::log(0.5f / 0.5f * (kSize - 1)); // p = 0.5
        follow(step.sequence, 3, {timestamp(0), kHello, timestamp(1)}, logits);
    });
    const auto decoded = run(unsure, silence(5), english());
    ASSERT_EQ(decoded[0].segments.size(), 1u);
    EXPECT_NEAR(decoded[0].segments[0].noSpeechProb, 0.5f, 1e-4f);
}

TEST_F(Decoding, LanguageIsDetectedForcedOrEnglishOnly)
{
    // German gets the highest logit right after the start token, which is what detection reads
    // when it runs.
    const auto script = [](const ScriptedModel::Step& step, std::vector<float>& logits) {
        if (step.sequence.size() == 1)
            logits[kGerman] = 5.0f;
        follow(step.sequence, 3, {timestamp(0), kHello, timestamp(1)}, logits);
    };

    ScriptedModel detected(script);
    // Default options detect the language, and later feeds then open with start, German,
    // transcribe.
    const auto results = run(detected, silence(5), DecodingOptions{});
    EXPECT_EQ(results[0].language, "de");
    EXPECT_EQ(detected.fed.back().front(), kStart);
    EXPECT_EQ(std::vector<int>(detected.fed.back().begin(), detected.fed.back().begin() + 3),
              (std::vector<int>{kStart, kGerman, kTranscribe}));

    // A forced language skips detection, and its token goes into the start sequence in place of
    // the detected one.
    DecodingOptions french;
    french.language = "fr";
    ScriptedModel forced(script);
    EXPECT_EQ(run(forced, silence(5), french)[0].language, "fr");
    EXPECT_EQ(forced.fed[2], (std::vector<int>{kStart, kFrench, kTranscribe}));

    // With detection off and no language given, the result is English.
    DecodingOptions noDetection;
    noDetection.detectLanguage = false;
    ScriptedModel fallback(script);
    EXPECT_EQ(run(fallback, silence(5), noDetection)[0].language, "en");

    // An English-only model gets kStart as its whole start sequence, hence a prefix of 1 for
    // follow.
    ScriptedModel englishOnly([](const ScriptedModel::Step& step, std::vector<float>& logits) {
        follow(step.sequence, 1, {timestamp(0), kHello, timestamp(1)}, logits);
    });
    const auto english = run(englishOnly, silence(5), DecodingOptions{}, false);
    EXPECT_EQ(english[0].language, "en");
    EXPECT_EQ(english[0].segments.at(0).text, "<|0.00|> hello<|1.00|>");
    EXPECT_EQ(englishOnly.fed.front(), std::vector<int>{kStart});

    // An unknown code, or any language but English on an English-only model, throws
    // whisper::Error.
    DecodingOptions unknown;
    unknown.language = "xx";
    ScriptedModel rejected(script);
    EXPECT_THROW(run(rejected, silence(5), unknown), whisper::Error);
    ScriptedModel notEnglish(script);
    EXPECT_THROW(run(notEnglish, silence(5), french, false), whisper::Error);
}

// Audio below the minimum length gives no result and runs no window, yet progress still reaches
// 1.0. 1.5 s is enough for one result, and no samples at all give none.
TEST_F(Decoding, AudioShorterThanTheClipTimeYieldsNothing)
{
    const auto script = [](const ScriptedModel::Step& step, std::vector<float>& logits) {
        follow(step.sequence, 3, {timestamp(0), kHello, timestamp(1)}, logits);
    };
    ScriptedModel tooShort(script);
    EXPECT_TRUE(run(tooShort, silence(0.99), english()).empty());
    EXPECT_TRUE(tooShort.windows.empty());
    EXPECT_EQ(progress.back(), 1.0);

    ScriptedModel longEnough(script);
    EXPECT_EQ(run(longEnough, silence(1.5), english()).size(), 1u);

    ScriptedModel empty(script);
    EXPECT_TRUE(run(empty, {}, english()).empty());
}

// The cut falls in the middle of the 20–22 s pause. Segment times are shifted by their chunk's
// start, so the second chunk's 0–2 s pair becomes 21–23 s.
TEST_F(Decoding, ChunksAreDecodedApartWithFileTimes)
{
    // Loud everywhere but a pause at 20-22 s: two chunks, cut at 21 s.
    std::vector<float> samples(45 * 16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i >= 20 * 16000 && i < 22 * 16000) ? 0.0f : 0.3f * std::sin(0.1f * static_cast<float>(i));
    ScriptedModel model([](const ScriptedModel::Step& step, std::vector<float>& logits) {
        follow(step.sequence, 3, {timestamp(0), kHello, timestamp(2)}, logits);
    });
    const auto results = run(model, samples, english());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_DOUBLE_EQ(results[0].start, 0.0);
    EXPECT_DOUBLE_EQ(results[0].end, 21.0);
    EXPECT_DOUBLE_EQ(results[1].start, 21.0);
    EXPECT_DOUBLE_EQ(results[1].end, 45.0);
    ASSERT_EQ(results[1].segments.size(), 1u);
    EXPECT_DOUBLE_EQ(results[1].segments[0].start, 21.0);
    EXPECT_DOUBLE_EQ(results[1].segments[0].end, 23.0);
    EXPECT_NE(model.windows[0], model.windows[1]); // each chunk has its own features
}

// Stop is requested while the five-token sequence is being scored. The run then throws
// whisper::Cancelled, and at most one more, six-token sequence is fed.
TEST_F(Decoding, StopRequestEndsTheRunBetweenSteps)
{
    std::stop_source stop;
    ScriptedModel model([&](const ScriptedModel::Step& step, std::vector<float>& logits) {
        if (step.sequence.size() == 5)
            stop.request_stop();
        follow(step.sequence, 3, {timestamp(0), kHello, kWorld, kThe, timestamp(1)}, logits);
    });
    EXPECT_THROW(run(model, silence(5), english(), true, stop.get_token()), whisper::Cancelled);
    EXPECT_LE(model.fed.back().size(), 6u);
}
