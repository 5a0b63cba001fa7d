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

#include "common/Safetensors.h"
#include "common/SafetensorsWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

namespace fs = std::filesystem;

namespace {

// A tiny model over the test vocabulary, converted into a variant folder.
fs::path tinyVariant(const TempDir& dir, engine::DType dtype = engine::DType::F32, bool sharded = false)
{
    RandomCheckpoint checkpoint{tinyConfig(testvocab::kSize), dtype, 42, sharded};
    checkpoint.write(dir / "hub", testvocab::entries());
    whisper::convertCheckpoint(dir / "hub", dir / "variant");
    return dir / "variant";
}

std::vector<float> chirp(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        samples[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (200 + 300 * t) * t));
    }
    return samples;
}

double relativeError(std::span<const float> actual, std::span<const double> expected)
{
    double error = 0, norm = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        error += (actual[i] - expected[i]) * (actual[i] - expected[i]);
        norm += expected[i] * expected[i];
    }
    return std::sqrt(error / norm);
}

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

TEST(Attention, MatchesDirectComputation)
{
    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    const std::size_t width = 12, heads = 3, headWidth = 4;
    for (const auto& [nq, nk, causal] : {std::tuple{5ul, 5ul, false}, {3ul, 7ul, true}, {1ul, 9ul, true}, {7ul, 7ul, false}}) {
        std::vector<float> q(nq * width), k(nk * width), v(nk * width), out(nq * width);
        for (auto* m : {&q, &k, &v})
            for (float& x : *m)
                x = normal(random);

        std::vector<double> expected(nq * width);
        for (std::size_t h = 0; h < heads; ++h) {
            for (std::size_t i = 0; i < nq; ++i) {
                const std::size_t visible = causal ? nk - nq + i + 1 : nk;
                std::vector<double> weights(visible);
                double total = 0;
                for (std::size_t t = 0; t < visible; ++t) {
                    double dot = 0;
                    for (std::size_t j = 0; j < headWidth; ++j)
                        dot += double(q[i * width + h * headWidth + j]) * k[t * width + h * headWidth + j];
                    weights[t] = std::exp(dot / std::sqrt(double(headWidth)));
                    total += weights[t];
                }
                for (std::size_t t = 0; t < visible; ++t)
                    for (std::size_t j = 0; j < headWidth; ++j)
                        expected[i * width + h * headWidth + j] += weights[t] / total * v[t * width + h * headWidth + j];
            }
        }

        engine::ThreadPool pool(2);
        whisper::layers::attention(q.data(), nq, k.data(), v.data(), nk, width, heads, causal, out.data(), pool);
        EXPECT_LT(relativeError(out, expected), 1e-5) << nq << "x" << nk;
        if (!causal && nq == nk) {
            whisper::layers::AttentionScratch scratch;
            std::fill(out.begin(), out.end(), 0.0f);
            whisper::layers::attentionByMatrices(q.data(), k.data(), v.data(), nq, width, heads, out.data(), scratch, pool);
            EXPECT_LT(relativeError(out, expected), 1e-5) << "by matrices " << nq;
        }
    }
}

TEST(Converter, KeepsTypesAndLoadsFromSingleOrShardedCheckpoints)
{
    for (const auto& [dtype, sharded] : {std::pair{engine::DType::F32, false}, {engine::DType::F16, true}}) {
        TempDir dir;
        const fs::path variant = tinyVariant(dir, dtype, sharded);
        for (const char* file : {whisper::kMelWeightsFile, whisper::kEncoderWeightsFile, whisper::kDecoderWeightsFile, "config.json",
                                 "vocab.json", "added_tokens.json", "generation_config.json"})
            EXPECT_TRUE(fs::is_regular_file(variant / file)) << file;
        // The mel stage alone passes the size rule of a complete folder (over 200,000 bytes).
        EXPECT_GT(fs::file_size(variant / whisper::kMelWeightsFile), 200'000u);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2); // no staging left

        const auto model = whisper::Model::load(variant);
        EXPECT_EQ(model->config().width, 32);
        EXPECT_TRUE(model->config().multilingual);
        EXPECT_EQ(model->decoder().tokenEmbedding.dtype, dtype);
        EXPECT_EQ(model->encoder().layers.size(), 2u);
        const engine::SafetensorsFile encoder(variant / whisper::kEncoderWeightsFile);
        EXPECT_EQ(encoder.tensor("layers.1.fc2.weight").dtype, dtype);

        EXPECT_NE(errorOf([&] { whisper::convertCheckpoint(dir / "hub", variant); }).find("exists already"), std::string::npos);
    }
}

TEST(Decoder, CachedStepsMatchOneFullPassAndRewindForgets)
{
    TempDir dir;
    const auto model = whisper::Model::load(tinyVariant(dir));
    engine::ThreadPool pool(2);
    std::size_t frames = 0;
    const std::vector<float> audio = chirp(2);
    const std::vector<float> features = model->features().compute(audio, whisper::kWindowSamples, pool, frames);
    std::vector<float> window(80 * 3000);
    for (std::size_t m = 0; m < 80; ++m)
        std::copy_n(features.begin() + static_cast<std::ptrdiff_t>(m * frames), 3000, window.begin() + static_cast<std::ptrdiff_t>(m * 3000));

    whisper::Encoder encoder(*model);
    const auto encoded = encoder.encode(window, pool);
    ASSERT_EQ(encoded.size(), 1500u * 32);
    const std::vector<int> tokens = {testvocab::kStart, testvocab::kEnglish, testvocab::kTranscribe, testvocab::timestamp(0),
                                     testvocab::kHello};

    const auto copy = [](std::span<const float> logits) { return std::vector<float>(logits.begin(), logits.end()); };
    whisper::Decoder fresh(*model);
    fresh.setAudio(encoded, pool);
    const std::vector<float> reference = copy(fresh.feed(tokens, pool));

    whisper::Decoder stepwise(*model);
    stepwise.setAudio(encoded, pool);
    const std::size_t vocabulary = testvocab::kSize;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto logits = stepwise.feed(std::span(&tokens[i], 1), pool);
        std::vector<double> expected(reference.begin() + static_cast<std::ptrdiff_t>(i * vocabulary),
                                     reference.begin() + static_cast<std::ptrdiff_t>((i + 1) * vocabulary));
        EXPECT_LT(relativeError(logits, expected), 1e-5) << "step " << i;
    }

    stepwise.rewind(3);
    const int other = testvocab::timestamp(1);
    const std::vector<float> afterRewind = copy(stepwise.feed(std::span(&other, 1), pool));
    whisper::Decoder direct(*model);
    direct.setAudio(encoded, pool);
    std::vector<int> sequence(tokens.begin(), tokens.begin() + 3);
    sequence.push_back(other);
    const auto directLogits = direct.feed(sequence, pool);
    const std::vector<double> expected(directLogits.end() - static_cast<std::ptrdiff_t>(vocabulary), directLogits.end());
    EXPECT_LT(relativeError(afterRewind, expected), 1e-5);
}

TEST(Transcriber, TinyModelTranscribesAGeneratedSignalToTheStoredTokens)
{
    TempDir dir;
    const auto model = whisper::Model::load(tinyVariant(dir));
    whisper::Transcriber transcriber(model, 2);
    whisper::DecodingOptions options;
    options.temperatureFallbackCount = 0; // greedy only: the stored tokens do not hang on a random draw
    options.sampleLength = 12;
    const auto results = transcriber.transcribe(chirp(3), options);
    EXPECT_EQ(transcriber.progress(), 1.0);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].language, "de");
    ASSERT_EQ(results[0].segments.size(), 1u);
    const whisper::Segment& segment = results[0].segments[0];
    EXPECT_EQ(segment.tokens, (std::vector<int>{testvocab::timestamp(29.08), 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(segment.text, "<|29.08|> the the the the the the the the the the the");
    EXPECT_DOUBLE_EQ(segment.start, 0.0);
    EXPECT_NEAR(segment.end, 29.08, 1e-9);
    EXPECT_NEAR(segment.avgLogProb, -0.227f, 0.001f);
    EXPECT_NEAR(segment.noSpeechProb, 0.000167f, 0.00001f);
    EXPECT_GT(segment.compressionRatio, 1.0f);
    EXPECT_EQ(segment.temperature, 0.0f);
}
