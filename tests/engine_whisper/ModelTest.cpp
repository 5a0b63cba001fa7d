/*
 * Tests the whisper engine end to end on tiny random-weight models built for the test vocabulary.
 * Each such checkpoint is written under a temporary folder, converted into a variant folder and
 * loaded as a model. The checks compare the attention kernels with a direct double-precision
 * computation, and cached decoder steps and rewinds with full passes. They pin the tokens a fixed
 * tiny model transcribes, and check the error text for damaged folders, bad checkpoints and
 * unreadable audio. The rest covers cancellation, progress, token suppression, the
 * initial-timestamp limit and English-only models.
 */
#include "RandomCheckpoint.h"
#include "TempDir.h"
#include "TestVocabulary.h"

#include "whisper/AudioFile.h"
#include "whisper/Converter.h"
#include "whisper/Decoder.h"
#include "whisper/Encoder.h"
#include "whisper/Error.h"
#include "whisper/Layers.h"
#include "whisper/Model.h"
#include "whisper/Transcriber.h"
#include "whisper/WindowDecoder.h"

#include "common/Safetensors.h"
#include "common/SafetensorsWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A tiny model over the test vocabulary, converted into a variant folder.
fs::path tinyVariant(const TempDir& dir, engine::DType dtype = engine::DType::F32, bool sharded = false)
{
    // The last two arguments choose the weight type and whether the weights are split over several
    // files.
    RandomCheckpoint checkpoint{tinyConfig(testvocab::kSize), dtype, 42, sharded};
    // The checkpoint goes to "hub" and the converted folder to "variant", both inside the
    // temporary folder. Other tests rely on exactly these two entries being there.
    checkpoint.write(dir / "hub", testvocab::entries());
    whisper::convertCheckpoint(dir / "hub", dir / "variant");
    return dir / "variant";
}

// Returns a 16 kHz mono sweep of amplitude 0.4 whose frequency term rises as 200 + 300·t Hz. The
// sample count is seconds · 16000 truncated, so 2 s gives 32000 samples.
std::vector<float> chirp(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        samples[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (200 + 300 * t) * t));
    }
    return samples;
}

// Root of the summed squared differences over the summed squares of the expected values. It walks
// expected's length, so actual must hold at least that many values. An all-zero expected divides
// by zero, and the comparison against the tolerance then fails.
double relativeError(std::span<const float> actual, std::span<const double> expected)
{
    double error = 0, norm = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        error += (actual[i] - expected[i]) * (actual[i] - expected[i]);
        norm += expected[i] * expected[i];
    }
    return std::sqrt(error / norm);
}

// JSON whose arrays nest `depth` levels deep: {"a": [[[...]]]}.
std::string nested(std::size_t depth)
{
    // With depth 3 this gives {"a": [[[]]]}. The loader tests use a depth of 100000 to reach the
    // nesting limit without a large file.
    return "{\"a\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Only whisper::Error is caught; any other exception leaves the test. When the action succeeds,
// "(no error)" is returned, so a find for the expected words fails instead of passing unnoticed.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const whisper::Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// Checks every attention path against a softmax computed in double precision, per head, over
// 12-wide rows split into 3 heads of 4.
TEST(Attention, MatchesDirectComputation)
{
    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    const std::size_t width = 12, heads = 3, headWidth = 4;
    // The cases cover square and causal shapes with fewer queries than keys, and a single query.
    // The 150- and 601-key cases span several 64-row blocks; 601 makes nine full blocks and a last
    // one of 25.
    for (const auto& [nq, nk, causal] : {std::tuple{5ul, 5ul, false}, {3ul, 7ul, true}, {1ul, 9ul, true}, {150ul, 150ul, false},
                                         {2ul, 601ul, false}}) {
        std::vector<float> q(nq * width), k(nk * width), v(nk * width), out(nq * width);
        for (auto* m : {&q, &k, &v})
            for (float& x : *m)
                x = normal(random);

        std::vector<double> expected(nq * width);
        for (std::size_t h = 0; h < heads; ++h) {
            for (std::size_t i = 0; i < nq; ++i) {
                // Causal queries are aligned to the end of the keys. With nq = 3 and nk = 7, query
                // 0 sees 5 keys and query 2 sees all 7.
                const std::size_t visible = causal ? nk - nq + i + 1 : nk;
                std::vector<double> weights(visible);
                double total = 0;
                for (std::size_t t = 0; t < visible; ++t) {
                    double dot = 0;
                    for (std::size_t j = 0; j < headWidth; ++j)
                        dot += double(q[i * width + h * headWidth + j]) * k[t * width + h * headWidth + j];
                    // Scores are scaled by 1/sqrt(headWidth), which is 1/2 here, and exponentiated
                    // without subtracting a maximum. That works because the normal inputs keep the
                    // dot products small.
                    weights[t] = std::exp(dot / std::sqrt(double(headWidth)));
                    total += weights[t];
                }
                for (std::size_t t = 0; t < visible; ++t)
                    for (std::size_t j = 0; j < headWidth; ++j)
                        expected[i * width + h * headWidth + j] += weights[t] / total * v[t * width + h * headWidth + j];
            }
        }

        engine::ThreadPool pool(2);
        // The keys and values head by head, with room for more rows than they hold.
        std::vector<float> keyData((nk + 3) * width), valueData((nk + 3) * width);
        // Each head gets nk + 3 rows of capacity, but only nk rows are filled. The kernel is told
        // nk keys, so the three spare rows must never enter the result.
        const whisper::layers::HeadRows keys{keyData.data(), nk + 3, headWidth}, values{valueData.data(), nk + 3, headWidth};
        keys.store(k.data(), nk, heads, 0);
        values.store(v.data(), nk, heads, 0);
        // One call covers all heads and queries. The causal flag makes it apply the same
        // end-aligned visibility as the reference above.
        whisper::layers::attention(q.data(), nq, keys, values, nk, heads, causal, out.data(), pool);
        EXPECT_LT(relativeError(out, expected), 1e-5) << nq << "x" << nk;

        // The last query, which sees every key, as parts over blocks of 64 positions (the
        // last one shorter) combined, as a step combines a head's blocks.
        std::vector<float> last(width);
        // Rebuilds the last query's output from per-block parts. The query is pre-scaled here by
        // 1/sqrt(headWidth), because attendRows receives no scale.
        for (std::size_t h = 0; h < heads; ++h) {
            std::vector<float> query(headWidth), scores(64), mixed;
            for (std::size_t j = 0; j < headWidth; ++j)
                query[j] = q[(nq - 1) * width + h * headWidth + j] / std::sqrt(float(headWidth));
            std::vector<whisper::layers::AttentionPart> parts;
            for (std::size_t first = 0; first < nk; first += 64) {
                // Each block adds one headWidth-wide slice to mixed, and attendRows writes into
                // that newest slice. After the loop, mixed holds one slice per entry of parts, in
                // the same order.
                mixed.resize(mixed.size() + headWidth);
                parts.push_back(whisper::layers::attendRows(query.data(), keys.row(h, first), values.row(h, first),
                                                            std::min<std::size_t>(64, nk - first), headWidth, scores.data(),
                                                            mixed.data() + mixed.size() - headWidth, pool));
            }
            // Merges the block parts into the head's final output. For nk = 601 that is ten parts,
            // the last over 25 rows.
            whisper::layers::combineParts(parts.data(), mixed.data(), parts.size(), headWidth, last.data() + h * headWidth);
        }
        // The last width values of expected are the last query's row. That query sees every key,
        // even in the causal cases.
        EXPECT_LT(relativeError(last, std::vector<double>(expected.end() - std::ptrdiff_t(width), expected.end())), 1e-5)
            << "in blocks " << nk;
        // The head-major cache has no causal mode here, so it is only tried on the non-causal
        // shapes.
        if (!causal) {
            whisper::layers::HeadMajorCache cache;
            cache.assign(k.data(), v.data(), nk, width, heads);
            std::fill(out.begin(), out.end(), 0.0f);
            whisper::layers::attention(q.data(), nq, cache, out.data(), pool);
            EXPECT_LT(relativeError(out, expected), 2e-3) << "head-major f16 cache " << nq; // f16 keys and values
        }
        // The matrix form is only checked where queries and keys have the same count and no mask
        // applies.
        if (!causal && nq == nk) {
            std::fill(out.begin(), out.end(), 0.0f);
            std::vector<float> scratch;
            whisper::layers::attentionByMatrices(q.data(), k.data(), v.data(), width, nq, width, heads, out.data(), scratch, pool);
            EXPECT_LT(relativeError(out, expected), 1e-5) << "by matrices " << nq;
        }
    }
}

TEST(Converter, KeepsTypesAndLoadsFromSingleOrShardedCheckpoints)
{
    // One unsharded f32 checkpoint and one sharded f16 checkpoint, so conversion is shown to keep
    // the weight type either way.
    for (const auto& [dtype, sharded] : {std::pair{engine::DType::F32, false}, {engine::DType::F16, true}}) {
        TempDir dir;
        const fs::path variant = tinyVariant(dir, dtype, sharded);
        for (const char* file : {whisper::kMelWeightsFile, whisper::kEncoderWeightsFile, whisper::kDecoderWeightsFile, "config.json",
                                 "vocab.json", "added_tokens.json", "generation_config.json"})
            EXPECT_TRUE(fs::is_regular_file(variant / file)) << file;
        // The mel stage alone passes the size rule of a complete folder (over 200,000 bytes).
        EXPECT_GT(fs::file_size(variant / whisper::kMelWeightsFile), 200'000u);
        // Only "hub" and "variant" remain in the temporary folder, so conversion left no
        // intermediate folder behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2); // no staging left

        const auto model = whisper::Model::load(variant);
        // The expected values follow from tinyConfig: width 32, multilingual, two encoder layers.
        EXPECT_EQ(model->config().width, 32);
        EXPECT_TRUE(model->config().multilingual);
        EXPECT_EQ(model->decoder().tokenEmbedding.dtype, dtype);
        EXPECT_EQ(model->encoder().layers.size(), 2u);
        const engine::SafetensorsFile encoder(variant / whisper::kEncoderWeightsFile);
        EXPECT_EQ(encoder.tensor("layers.1.fc2.weight").dtype, dtype);

        // Converting again into a folder that already exists is refused with an error saying so.
        EXPECT_NE(errorOf([&] { whisper::convertCheckpoint(dir / "hub", variant); }).find("exists already"), std::string::npos);
    }
}

TEST(Decoder, CachedStepsMatchOneFullPassAndRewindForgets)
{
    // One-token steps slice the weight matrices: both weight types.
    for (const auto dtype : {engine::DType::F32, engine::DType::F16}) {
        TempDir dir;
        const auto model = whisper::Model::load(tinyVariant(dir, dtype));
        SCOPED_TRACE(engine::dtypeName(dtype));
        engine::ThreadPool pool(2);
        std::size_t frames = 0;
        const std::vector<float> audio = chirp(2);
        // Features are returned bin-major, with frames values per mel bin; the count is written
        // into frames.
        const std::vector<float> features = model->features().compute(audio, whisper::kWindowSamples, pool, frames);
        std::vector<float> window(80 * 3000);
        // Copies the first 3000 frames of each of the 80 bins into the fixed 80 × 3000 window that
        // the encoder takes.
        for (std::size_t m = 0; m < 80; ++m)
            std::copy_n(features.begin() + static_cast<std::ptrdiff_t>(m * frames), 3000, window.begin() + static_cast<std::ptrdiff_t>(m * 3000));

        whisper::Encoder encoder(*model);
        const auto encoded = encoder.encode(window, pool);
        // 1500 encoded positions of width 32, half as many positions as the 3000 input frames.
        ASSERT_EQ(encoded.size(), 1500u * 32);
        const std::vector<int> tokens = {testvocab::kStart, testvocab::kEnglish, testvocab::kTranscribe, testvocab::timestamp(0),
                                         testvocab::kHello};

        const auto copy = [](std::span<const float> logits) { return std::vector<float>(logits.begin(), logits.end()); };
        whisper::Decoder fresh(*model);
        fresh.setAudio(encoded, pool);
        // Feeding all five tokens at once returns one vocabulary-sized row of logits per token;
        // row i holds the scores after token i. It is copied so later feeds cannot change what it
        // is compared against.
        const std::vector<float> reference = copy(fresh.feed(tokens, pool));

        whisper::Decoder stepwise(*model);
        stepwise.setAudio(encoded, pool);
        const std::size_t vocabulary = testvocab::kSize;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            // A one-token feed returns only that token's row. It must match row i of the full
            // pass, which shows the cache carries the earlier tokens.
            const auto logits = stepwise.feed(std::span(&tokens[i], 1), pool);
            std::vector<double> expected(reference.begin() + static_cast<std::ptrdiff_t>(i * vocabulary),
                                         reference.begin() + static_cast<std::ptrdiff_t>((i + 1) * vocabulary));
            EXPECT_LT(relativeError(logits, expected), 1e-5) << "step " << i;
        }

        // Rewinding to 3 keeps the start, language and task tokens and forgets timestamp(0) and
        // kHello. Feeding timestamp(1) next must then equal a fresh pass over those three tokens
        // plus timestamp(1).
        stepwise.rewind(3);
        const int other = testvocab::timestamp(1);
        const std::vector<float> afterRewind = copy(stepwise.feed(std::span(&other, 1), pool));
        whisper::Decoder direct(*model);
        direct.setAudio(encoded, pool);
        std::vector<int> sequence(tokens.begin(), tokens.begin() + 3);
        sequence.push_back(other);
        const auto directLogits = direct.feed(sequence, pool);
        // A fresh pass over four tokens returns four rows; only the last is compared.
        const std::vector<double> expected(directLogits.end() - static_cast<std::ptrdiff_t>(vocabulary), directLogits.end());
        EXPECT_LT(relativeError(afterRewind, expected), 1e-5);
    }
}

TEST(Transcriber, TinyModelTranscribesAGeneratedSignalToTheStoredTokens)
{
    TempDir dir;
    const auto model = whisper::Model::load(tinyVariant(dir));
    whisper::Transcriber transcriber(model, 2);
    whisper::DecodingOptions options;
    options.temperatureFallbackCount = 0; // greedy only: the stored tokens do not hang on a random draw
    // Caps each window at 12 sampled tokens. The stored output below has exactly 12 tokens: 27,
    // ten times 13, and 977.
    options.sampleLength = 12;
    // 30 s, so that the random model's closing timestamp (19.12 s) lies inside the audio.
    const auto results = transcriber.transcribe(chirp(30), options);
    // After a full transcription the progress reads exactly 1.0.
    EXPECT_EQ(transcriber.progress(), 1.0);

    ASSERT_EQ(results.size(), 1u);
    std::ostringstream dump;
    dump << results[0].language;
    for (const whisper::Segment& segment : results[0].segments) {
        dump << " |" << segment.start << "-" << segment.end << ":";
        for (int token : segment.tokens)
            dump << " " << token;
        EXPECT_EQ(segment.temperature, 0.0f);
        // Of the window's text without control tokens, which here is all <|de|>.
        EXPECT_EQ(segment.compressionRatio, whisper::compressionRatio(model->tokenizer().decode(segment.tokens, true)));
        // The text keeps control tokens, because the second argument is false. It is compared
        // against the tokenizer directly.
        EXPECT_EQ(segment.text, model->tokenizer().decode(segment.tokens, false));
    }
    // Timestamps from 21 (0.00 s), the first at most 1 s in; 13 is <|de|>.
    EXPECT_EQ(dump.str(), "de |0-19.12: 27 13 13 13 13 13 13 13 13 13 13 977");
    // With greedy decoding and fixed weights these scores are reproducible. The tolerances allow
    // only rounding differences.
    EXPECT_NEAR(results[0].segments.at(0).avgLogProb, -0.5052f, 1e-3f);
    EXPECT_NEAR(results[0].segments.at(0).noSpeechProb, 2.929e-5f, 1e-7f);
}

namespace {

// Rewrites a weight file of the variant with one tensor replaced (or dropped when data is empty).
void replaceTensor(const fs::path& file, const std::string& name, engine::DType dtype, std::vector<std::size_t> shape,
                   const std::vector<std::byte>& data)
{
    // All other tensors are copied unchanged, and the replacement is added last. An empty data
    // vector removes the tensor without adding anything.
    const engine::SafetensorsFile original(file);
    engine::SafetensorsWriter writer;
    for (const auto& [tensorName, tensor] : original.tensors()) {
        if (tensorName != name)
            writer.add(tensorName, tensor.dtype, tensor.shape, std::span(tensor.data, tensor.byteSize));
    }
    if (!data.empty())
        writer.add(name, dtype, std::move(shape), data);
    writer.write(file);
}

} // namespace

TEST(Model, BadFoldersGiveErrorsNamingFileAndTensor)
{
    TempDir dir;
    const fs::path pristine = tinyVariant(dir);
    // Each case names a damage to a copy of the good folder, plus the words the load error must
    // contain.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::vector<std::string> mentions;
    };
    const std::vector<Case> cases = {
        {"no configuration", [](const fs::path& f) { fs::remove(f / "config.json"); }, {"config.json"}},
        {"configuration not JSON", [](const fs::path& f) { std::ofstream(f / "config.json") << "{\"d_model\": "; }, {"config.json"}},
        {"heads do not divide the width", [](const fs::path& f) {
             // Five encoder heads cannot split the width of 32 evenly.
             std::ifstream in(f / "config.json");
             auto json = nlohmann::json::parse(in);
             json["encoder_attention_heads"] = 5;
             std::ofstream(f / "config.json") << json.dump();
         }, {"config.json"}},
        {"no encoder weights", [](const fs::path& f) { fs::remove(f / whisper::kEncoderWeightsFile); }, {"AudioEncoder.mlmodelc/weights/weight.bin"}},
        {"decoder weights cut short", [](const fs::path& f) {
             // Cutting 100 bytes leaves the last tensors pointing past the end of the file.
             fs::resize_file(f / whisper::kDecoderWeightsFile, fs::file_size(f / whisper::kDecoderWeightsFile) - 100);
         }, {"TextDecoder.mlmodelc/weights/weight.bin"}},
        {"header length past the end", [](const fs::path& f) {
             std::fstream file(f / whisper::kMelWeightsFile, std::ios::in | std::ios::out | std::ios::binary);
             // Overwrites the first eight bytes, which in the safetensors layout hold the header's
             // length, with a length far past the file's end.
             file.write("\xff\xff\xff\xff\xff\xff\xff\x7f", 8);
         }, {"MelSpectrogram.mlmodelc/weights/weight.bin"}},
        {"a matrix of the wrong shape", [](const fs::path& f) {
             // A zero-filled fc1 matrix whose second dimension, 31, differs from the model width
             // of 32.
             replaceTensor(f / whisper::kEncoderWeightsFile, "layers.1.fc1.weight", engine::DType::F32, {64, 31},
                           std::vector<std::byte>(64 * 31 * 4));
         }, {"AudioEncoder", "layers.1.fc1.weight"}},
        {"a bias of an integer type", [](const fs::path& f) {
             replaceTensor(f / whisper::kDecoderWeightsFile, "layers.0.encoder_attn.q_proj.bias", engine::DType::I32, {32},
                           std::vector<std::byte>(32 * 4));
         }, {"TextDecoder", "layers.0.encoder_attn.q_proj.bias"}},
        {"a missing tensor", [](const fs::path& f) {
             // An empty data vector makes replaceTensor drop the tensor.
             replaceTensor(f / whisper::kDecoderWeightsFile, "embed_positions.weight", engine::DType::F32, {}, {});
         }, {"TextDecoder", "embed_positions.weight"}},
        {"a mel filter bank for other bins", [](const fs::path& f) {
             replaceTensor(f / whisper::kMelWeightsFile, "mel_filters", engine::DType::F32, {128, 201}, std::vector<std::byte>(128 * 201 * 4));
         }, {"MelSpectrogram", "mel_filters"}},
        // Files too large or nested too deep are refused before they are parsed (the
        // sparse ones take no disk); a weight file holds nothing but its tensors.
        {"configuration nested too deep", [](const fs::path& f) { std::ofstream(f / "config.json") << nested(100000); },
         {"config.json", "nests"}},
        {"configuration too large", [](const fs::path& f) { fs::resize_file(f / "config.json", 64 << 20); }, {"config.json", "too large"}},
        {"generation configuration nested too deep",
         [](const fs::path& f) { std::ofstream(f / "generation_config.json") << nested(100000); }, {"generation_config.json", "nests"}},
        {"vocabulary nested too deep", [](const fs::path& f) { std::ofstream(f / "vocab.json") << nested(100000); }, {"vocab.json", "nests"}},
        {"vocabulary too large", [](const fs::path& f) { fs::resize_file(f / "vocab.json", 1ull << 30); }, {"vocab.json", "too large"}},
        {"added tokens nested too deep", [](const fs::path& f) { std::ofstream(f / "added_tokens.json") << nested(100000); },
         {"added_tokens.json", "nests"}},
        {"tokenizer nested too deep", [](const fs::path& f) { std::ofstream(f / "tokenizer.json") << nested(100000); },
         {"tokenizer.json", "nests"}},
        {"bytes after the last tensor", [](const fs::path& f) {
             // Appending 4ull << 30 bytes leaves 4294967296 unused bytes, the exact count the
             // error must report. A sparse resize takes no disk space.
             fs::resize_file(f / whisper::kEncoderWeightsFile, fs::file_size(f / whisper::kEncoderWeightsFile) + (4ull << 30));
         }, {"AudioEncoder.mlmodelc/weights/weight.bin", "4294967296 bytes after the last tensor"}},
        {"suppressed tokens outside the vocabulary", [](const fs::path& f) {
             // 99999 lies outside the tiny vocabulary.
             std::ofstream(f / "generation_config.json") << R"({"suppress_tokens": [1, 99999]})";
         }, {"generation_config.json", "suppress_tokens"}},
        {"a vocabulary too large for the model", [](const fs::path& f) {
             // Moves <|notimestamps|> to 900, giving a vocabulary larger than the model's output
             // covers.
             std::ofstream(f / "added_tokens.json") << R"({"<|endoftext|>": 10, "<|startoftranscript|>": 11, "<|translate|>": 15,
                 "<|transcribe|>": 16, "<|startoflm|>": 17, "<|startofprev|>": 18, "<|nospeech|>": 19, "<|notimestamps|>": 900})";
         }, {"vocabulary"}},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir / (std::string("damaged-") + c.name);
        // Each case damages its own full copy, so the cases cannot affect one another or the good
        // folder.
        fs::copy(pristine, folder, fs::copy_options::recursive);
        c.damage(folder);
        // The error must name every listed mention. A load that succeeds gives "(no error)" and
        // fails each check.
        const std::string message = errorOf([&] { whisper::Model::load(folder); });
        for (const std::string& mention : c.mentions)
            EXPECT_NE(message.find(mention), std::string::npos) << c.name << ": " << message;
    }
}

TEST(Model, ConverterRefusesBadCheckpointsAndLeavesNothing)
{
    TempDir dir;
    RandomCheckpoint{tinyConfig(testvocab::kSize)}.write(dir / "hub", testvocab::entries());
    // A preprocessor configuration asking for 128 features is refused, and the error names the
    // field.
    std::ofstream(dir / "hub" / "preprocessor_config.json") << R"({"feature_size": 128})";
    EXPECT_NE(errorOf([&] { whisper::convertCheckpoint(dir / "hub", dir / "variant"); }).find("feature_size"), std::string::npos);

    fs::remove(dir / "hub" / "preprocessor_config.json");
    // Replaces the checkpoint's fc2 weight with a 32 × 63 matrix, so the error names the tensor
    // that has the wrong shape.
    replaceTensor(dir / "hub" / "model.safetensors", "model.decoder.layers.1.fc2.weight", engine::DType::F32, {32, 63},
                  std::vector<std::byte>(32 * 63 * 4));
    EXPECT_NE(errorOf([&] { whisper::convertCheckpoint(dir / "hub", dir / "variant"); }).find("layers.1.fc2.weight"), std::string::npos);
    // Neither failed conversion left a variant or an intermediate folder beside "hub".
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1); // only "hub"
}

TEST(AudioFile, ReadsOtherRatesAndChannelsAndNamesUnreadableFiles)
{
    TempDir dir;
    const fs::path path = dir / "stereo.wav";
    SF_INFO info{};
    // One second of 44.1 kHz 16-bit stereo, with both channels carrying the same 440 Hz tone at an
    // amplitude of 8000.
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> frames(44100 * 2);
    for (std::size_t i = 0; i < 44100; ++i) {
        const auto value = static_cast<short>(8000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 44100));
        frames[2 * i] = value;
        frames[2 * i + 1] = value;
    }
    sf_writef_short(file, frames.data(), 44100);
    sf_close(file);

    const whisper::AudioSamples audio = whisper::readAudioFile(path);
    const std::vector<float>& samples = audio.samples;
    // The reader returns 16 kHz mono, so one second becomes about 16000 samples; resampling may
    // add or lose a couple.
    EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 2.0);
    // The first and last 100 samples are left out, so resampling effects at the ends do not set
    // the peak.
    const float peak = *std::max_element(samples.begin() + 100, samples.end() - 100);
    // The 16-bit amplitude 8000 scales to 8000 / 32768, about 0.244, once samples are read as
    // floats.
    EXPECT_NEAR(peak, 8000.0f / 32768.0f, 0.01f);
    EXPECT_EQ(audio.warning, "");

    // A file that starts with "RIFF" but holds text still gives the "not a readable audio file"
    // error.
    dir.write("noise.wav", "RIFF this is not audio");
    EXPECT_EQ(errorOf([&] { whisper::readAudioFile(dir / "noise.wav"); }),
              "The file " + (dir / "noise.wav").string() + " is not a readable audio file.");
    std::string randomBytes(100000, '\0');
    std::mt19937 random(1);
    for (char& byte : randomBytes)
        byte = static_cast<char>(random());
    dir.write("random.wav", randomBytes);
    EXPECT_NE(errorOf([&] { whisper::readAudioFile(dir / "random.wav"); }).find("is not a readable audio file."), std::string::npos);
    // A missing path gets its own message, distinct from an unreadable file.
    EXPECT_EQ(errorOf([&] { whisper::readAudioFile(dir / "absent.wav"); }),
              "The audio file " + (dir / "absent.wav").string() + " does not exist or is not a file.");
}

namespace {

// Writes 16 kHz mono float samples as a WAV file.
void writeWav(const fs::path& path, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    // Float samples, so NaN, infinities and huge values reach the file as written.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE needs a void function, which this is. A failure only stops the helper; the calling
    // test goes on.
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

} // namespace

TEST(AudioFile, SamplesThatAreNoSoundBecomeSilenceAndACutFileIsReadAsFarAsItGoes)
{
    TempDir dir;
    const auto path = dir / "track.wav";
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples(16000, 0.25f);
    for (std::size_t i = 0; i < 100; ++i)
        samples[1000 + i] = std::numeric_limits<float>::quiet_NaN();
    samples[2000] = inf;
    samples[2001] = -inf;
    // 100 NaNs, two infinities and 1e30 are replaced with silence. -1000 is kept as the largest
    // allowed loudness, so 103 samples become zero.
    samples[2002] = 1e30f;
    samples[2003] = -1000.0f; // as loud as a sample may be
    writeWav(path, samples);
    whisper::AudioSamples audio = whisper::readAudioFile(path);
    ASSERT_EQ(audio.samples.size(), samples.size());
    EXPECT_EQ(audio.samples[1000], 0.0f);
    EXPECT_EQ(audio.samples[2002], 0.0f);
    EXPECT_EQ(audio.samples[2003], -1000.0f);
    EXPECT_EQ(audio.samples[999], 0.25f);
    // All the other samples are 0.25, so exactly the 103 replaced ones are zero.
    EXPECT_EQ(std::count(audio.samples.begin(), audio.samples.end(), 0.0f), 103);
    EXPECT_EQ(audio.warning, "103 samples of the audio file " + path.string()
                                 + " are not a number or far beyond full scale and were taken as silence.");

    // Removing 4 × 8000 bytes drops 8000 four-byte float samples. Half of the 16000 remain, which
    // is the 0.5 s and 50% in the warning.
    fs::resize_file(path, fs::file_size(path) - 4 * 8000);
    audio = whisper::readAudioFile(path);
    EXPECT_EQ(audio.samples.size(), 8000u);
    EXPECT_NE(audio.warning.find("The audio file " + path.string() + " is cut short: it holds 0.5 s of audio, 50% of what its header announces."),
              std::string::npos)
        << audio.warning;

    // Audio made only of NaN becomes all silence, and the reader refuses it as holding no sound.
    writeWav(path, std::vector<float>(1600, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_NE(errorOf([&] { whisper::readAudioFile(path); }).find("holds no sound"), std::string::npos);
}

TEST(Transcriber, StopsWhenAskedAndReportsProgressFromAnotherThread)
{
    TempDir dir;
    whisper::Transcriber transcriber(whisper::Model::load(tinyVariant(dir)), 2);
    std::stop_source stop;
    stop.request_stop();
    // A token that is already stopped makes transcription throw Cancelled.
    EXPECT_THROW(transcriber.transcribe(chirp(3), {}, stop.get_token()), whisper::Cancelled);

    std::stop_source later;
    std::vector<double> seen;
    // Polls progress until stopped. It asks for cancellation once progress is strictly between 0
    // and 1, and records each change of value.
    std::jthread watcher([&](std::stop_token done) {
        while (!done.stop_requested()) {
            const double p = transcriber.progress();
            if (p > 0.0 && p < 1.0)
                later.request_stop();
            if (seen.empty() || seen.back() != p)
                seen.push_back(p);
        }
    });
    whisper::DecodingOptions options;
    options.chunkByVoiceActivity = false;
    // 95 s with voice-activity chunking off gives progress room to pass through values between 0
    // and 1 before the stop lands.
    EXPECT_THROW(transcriber.transcribe(chirp(95), options, later.get_token()), whisper::Cancelled);
    watcher.request_stop();
    // The watcher is joined before seen is read, so only one thread touches it at a time.
    watcher.join();
    // Progress never moves backwards.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(Transcriber, WindowOpensNoLaterThanTheModelAllows)
{
    // The model would open at 17.92 s, past the end of 9.5 s of audio, which would leave
    // the window with nothing to say; its generation configuration allows one second.
    TempDir dir;
    // The checkpoint says " hello world" with timestamps at 0 and 2.0 s. The last argument, 17.92,
    // is where the model would open the window.
    writeCheckpointSaying(dir / "hub", {" hello", " world"}, 2.0, 17.92);
    whisper::convertCheckpoint(dir / "hub", dir / "variant");
    const auto model = whisper::Model::load(dir / "variant");
    // 50 steps of 0.02 s make the one-second limit named above.
    EXPECT_EQ(model->config().maxInitialTimestampIndex, 50);
    whisper::DecodingOptions options;
    options.language = "en";
    const auto said = [&](const std::shared_ptr<const whisper::Model>& loaded) {
        std::string text;
        for (const auto& result : whisper::Transcriber(loaded, 2).transcribe(chirp(9.5), options))
            for (const auto& segment : result.segments)
                text += segment.text + "|";
        return text;
    };
    // With the limit, the window opens at 0.00 and the words are kept.
    EXPECT_EQ(said(model), "<|0.00|> hello world<|2.00|>|");

    // Null lifts the limit.
    std::ofstream(dir / "variant" / "generation_config.json") << R"({"is_multilingual": true, "max_initial_timestamp_index": null})";
    // The generation configuration overwritten just before sets the limit to null.
    const auto unlimited = whisper::Model::load(dir / "variant");
    EXPECT_EQ(unlimited->config().maxInitialTimestampIndex, std::nullopt);
    // Without the limit the window opens past the audio's end, and nothing is said.
    EXPECT_EQ(said(unlimited), "");

    std::ofstream(dir / "variant" / "generation_config.json") << R"({"max_initial_timestamp_index": "one second"})";
    // A string where a number or null belongs is refused, and the error names the key.
    EXPECT_NE(errorOf([&] { whisper::Model::load(dir / "variant"); }).find("max_initial_timestamp_index"), std::string::npos);
}

TEST(Transcriber, NeverSaysTheTokensTheModelSuppresses)
{
    // The checkpoint's generation configuration, carried over by the conversion, lists "(".
    TempDir dir;
    writeCheckpointSaying(dir / "hub", {" hello", "(", " world"}, 2.0);
    whisper::convertCheckpoint(dir / "hub", dir / "plain");
    nlohmann::json generation;
    std::ifstream(dir / "hub" / "generation_config.json") >> generation;
    // Token 1 is "(" among the three words the checkpoint says; a conversion is expected to carry
    // both lists over into the variant.
    generation["suppress_tokens"] = {1, 50258};
    generation["begin_suppress_tokens"] = {220, 50257};
    std::ofstream(dir / "hub" / "generation_config.json") << generation.dump();
    whisper::convertCheckpoint(dir / "hub", dir / "variant");
    const auto model = whisper::Model::load(dir / "variant");
    EXPECT_EQ(model->config().suppressTokens, (std::vector<int>{1, 50258}));
    EXPECT_EQ(model->config().beginSuppressTokens, (std::vector<int>{220, 50257}));

    whisper::DecodingOptions options;
    options.language = "en";
    options.temperatureFallbackCount = 0;
    const auto tokens = [&](const std::shared_ptr<const whisper::Model>& loaded) {
        std::vector<int> said;
        for (const auto& result : whisper::Transcriber(loaded, 2).transcribe(chirp(9.5), options))
            for (const auto& segment : result.segments)
                said.insert(said.end(), segment.tokens.begin(), segment.tokens.end());
        return said;
    };
    const std::vector<int> plain = tokens(whisper::Model::load(dir / "plain"));
    // Without suppression the first four tokens are the opening timestamp, then 0, 1 and 2: "
    // hello", "(" and " world".
    EXPECT_EQ(std::vector<int>(plain.begin(), plain.begin() + 4), (std::vector<int>{50364, 0, 1, 2}));
    const std::vector<int> suppressed = tokens(model);
    ASSERT_GE(suppressed.size(), 2u);
    EXPECT_EQ(suppressed[1], 0);
    // With token 1 suppressed, " hello" is still said second, and "(" never appears.
    EXPECT_EQ(std::count(suppressed.begin(), suppressed.end(), 1), 0);

    // An id the loader refuses, and then a string instead of a list. Both errors quote the key
    // "suppress_tokens".
    generation["suppress_tokens"] = {1, 51865};
    std::ofstream(dir / "variant" / "generation_config.json") << generation.dump();
    EXPECT_NE(errorOf([&] { whisper::Model::load(dir / "variant"); }).find("\"suppress_tokens\""), std::string::npos);
    generation["suppress_tokens"] = "1";
    std::ofstream(dir / "variant" / "generation_config.json") << generation.dump();
    EXPECT_NE(errorOf([&] { whisper::Model::load(dir / "variant"); }).find("\"suppress_tokens\""), std::string::npos);
}

TEST(Transcriber, SamplesThatAreNoSoundLoseNoSegmentAroundThem)
{
    TempDir dir;
    writeCheckpointSaying(dir / "hub", {" hello", " world"}, 2.0);
    whisper::convertCheckpoint(dir / "hub", dir / "variant");
    whisper::Transcriber transcriber(whisper::Model::load(dir / "variant"), 2);
    whisper::DecodingOptions options;
    options.language = "en";
    const auto said = [&](const std::vector<float>& samples) {
        std::string text;
        for (const auto& result : transcriber.transcribe(samples, options))
            for (const auto& segment : result.segments)
                text += segment.text + "|";
        return text;
    };
    const std::vector<float> clean = chirp(8.7);
    ASSERT_EQ(said(clean), "<|0.00|> hello world<|2.00|>|");
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        std::vector<float> samples = clean;
        // 100 bad samples from sample 40000, which is 2.5 s into the 8.7 s chirp. The output must
        // match the clean audio exactly.
        std::fill_n(samples.begin() + 40000, 100, bad);
        EXPECT_EQ(said(samples), "<|0.00|> hello world<|2.00|>|") << bad;
    }
    // Audio that is all NaN is refused before transcription, as it is when read from a file.
    EXPECT_NE(errorOf([&] { said(std::vector<float>(16000, std::numeric_limits<float>::quiet_NaN())); }).find("holds no sound"),
              std::string::npos);
}

TEST(Transcriber, EnglishOnlyModelNeitherDetectsNorTakesOtherLanguages)
{
    TempDir dir;
    whisper::ModelConfig config = tinyConfig(testvocab::kSize);
    config.multilingual = false; // written as "is_multilingual" of "generation_config.json"
    RandomCheckpoint{config, engine::DType::F32, 42}.write(dir / "hub", testvocab::entries());
    whisper::convertCheckpoint(dir / "hub", dir / "variant");
    const auto model = whisper::Model::load(dir / "variant");
    EXPECT_FALSE(model->config().multilingual);

    whisper::Transcriber transcriber(model, 2);
    whisper::DecodingOptions options;
    options.sampleLength = 8;
    // With no language given, an English-only model reports "en" instead of detecting one.
    const auto results = transcriber.transcribe(chirp(2), options);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].language, "en");

    options.language = "de";
    // Asking an English-only model for German is refused, and the error says the model knows only
    // English.
    EXPECT_NE(errorOf([&] { transcriber.transcribe(chirp(2), options); }).find("only English"), std::string::npos);
}
