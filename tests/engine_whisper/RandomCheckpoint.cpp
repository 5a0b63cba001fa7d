/*
 * Builds Whisper test checkpoints. RandomCheckpoint::write draws the weights from a seeded
 * splitmix64 stream in a fixed tensor order and lets the optional adjust hook rewrite each tensor.
 * It then stores the tensors as F16 or F32 and writes safetensors, the JSON configs and a
 * vocabulary split into ordinary and control tokens. tinyConfig and syntheticWhisperVocabulary
 * supply the sizes and ids. writeCheckpointSaying combines them with an adjust hook that turns one
 * decoder feed-forward block into a table from each token to the next, so the model says a fixed
 * script.
 */
#include "RandomCheckpoint.h"

#include "common/Half.h"
#include "common/SafetensorsWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// One named tensor ready for the safetensors writer: the shape counts elements, and the bytes are
// already in dtype's encoding.
struct Tensor {
    std::string name;
    std::vector<std::size_t> shape;
    engine::DType dtype;
    std::vector<std::byte> bytes;
};

// splitmix64: fast and the same everywhere, for models of a billion values.
struct Random {
    // The whole generator state: each next() advances it once, so every value depends only on the
    // seed and the number of earlier draws.
    std::uint64_t state;
    // Returns a 64-bit draw. uniform() keeps its top 24 bits, scales them to [0, 2) by 2^-23 and
    // shifts to [-1, 1). That range has standard deviation 1/√3, hence the factor 1.7320508 = √3.
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform with mean 0 and the given standard deviation.
    float uniform(float deviation) { return deviation * 1.7320508f * (static_cast<float>(next() >> 40) * 0x1.0p-23f - 1.0f); }
};

// Writes the text byte for byte (binary mode, no newline translation), replacing any existing
// file.
void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

// The sizes are fixed and only the vocabulary size varies, so the token embedding matches the
// vocabulary the caller writes. The 1500 audio and 448 text positions set the rows of the two
// position tables.
whisper::ModelConfig tinyConfig(int vocabularySize)
{
    whisper::ModelConfig config;
    config.melCount = 80;
    config.width = 32;
    config.encoderLayers = 2;
    config.encoderHeads = 2;
    config.encoderFfnWidth = 64;
    config.decoderLayers = 2;
    config.decoderHeads = 2;
    config.decoderFfnWidth = 64;
    config.vocabularySize = vocabularySize;
    config.audioContext = 1500;
    config.textContext = 448;
    return config;
}

std::unordered_map<std::string, int> syntheticWhisperVocabulary()
{
    std::unordered_map<std::string, int> vocabulary;
    // Ordinary ids 0..50256 each get a made-up piece, so the control tokens start right after, at
    // 50257.
    for (int id = 0; id < 50257; ++id)
        vocabulary["\xC4\xA0w" + std::to_string(id)] = id; // " w123"
    const char* controls[] = {"<|endoftext|>", "<|startoftranscript|>"};
    vocabulary[controls[0]] = 50257;
    vocabulary[controls[1]] = 50258;
    const char* languages[] = {"en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr"};
    // The 99 language tokens take ids 50259..50357: ten named, the rest placeholders such as
    // <|l10|>. This puts <|translate|> at 50358.
    for (int i = 0; i < 99; ++i)
        vocabulary["<|" + (i < 10 ? std::string(languages[i]) : "l" + std::to_string(i)) + "|>"] = 50259 + i;
    vocabulary["<|translate|>"] = 50358;
    vocabulary["<|transcribe|>"] = 50359;
    vocabulary["<|startoflm|>"] = 50360;
    vocabulary["<|startofprev|>"] = 50361;
    vocabulary["<|nospeech|>"] = 50362;
    vocabulary["<|notimestamps|>"] = 50363;
    return vocabulary;
}

// The order of the add calls is the order of the random draws. Inserting or reordering tensors
// therefore changes every later tensor for the same seed.
void RandomCheckpoint::write(const std::filesystem::path& folder, const std::unordered_map<std::string, int>& vocabulary) const
{
    std::filesystem::create_directories(folder);
    Random random{seed};
    const auto d = static_cast<std::size_t>(config.width);
    std::vector<Tensor> tensors;
    // Every tensor, random or computed, passes through adjust here. The hook may change values but
    // must keep their count, since the bytes are sized from values while the shape stays as given.
    const auto store = [&](std::string name, std::vector<std::size_t> shape, std::vector<float> values) {
        if (adjust)
            adjust(name, values);
        Tensor tensor{std::move(name), std::move(shape), dtype, {}};
        if (dtype == engine::DType::F16) {
            tensor.bytes.resize(values.size() * 2);
            engine::convertF32ToF16(values.data(), reinterpret_cast<std::uint16_t*>(tensor.bytes.data()), values.size());
        } else {
            tensor.bytes.resize(values.size() * 4);
            std::memcpy(tensor.bytes.data(), values.data(), tensor.bytes.size());
        }
        tensors.push_back(std::move(tensor));
    };
    // The draws happen before adjust sees the values. A tensor the hook overwrites still uses up
    // its draws, so the other tensors keep the values they would have without the hook.
    const auto add = [&](std::string name, std::vector<std::size_t> shape, float scale, float offset = 0.0f) {
        std::size_t count = 1;
        for (std::size_t s : shape)
            count *= s;
        std::vector<float> values(count);
        for (float& v : values)
            v = offset + random.uniform(scale);
        store(std::move(name), std::move(shape), std::move(values));
    };
    // Layer-norm gain is spread around 1 and bias around 0.
    const auto norm = [&](const std::string& prefix) {
        add(prefix + ".weight", {d}, 0.05f, 1.0f);
        add(prefix + ".bias", {d}, 0.05f);
    };
    const auto attention = [&](const std::string& prefix) {
        // Only the key projection has no bias, as in the Transformers layout.
        add(prefix + ".q_proj.weight", {d, d}, weightScale);
        add(prefix + ".q_proj.bias", {d}, 0.02f);
        add(prefix + ".k_proj.weight", {d, d}, weightScale);
        add(prefix + ".v_proj.weight", {d, d}, weightScale);
        add(prefix + ".v_proj.bias", {d}, 0.02f);
        add(prefix + ".out_proj.weight", {d, d}, weightScale);
        add(prefix + ".out_proj.bias", {d}, 0.02f);
    };
    const auto mlp = [&](const std::string& prefix, std::size_t ffn) {
        add(prefix + ".fc1.weight", {ffn, d}, weightScale);
        add(prefix + ".fc1.bias", {ffn}, 0.02f);
        add(prefix + ".fc2.weight", {d, ffn}, weightScale);
        add(prefix + ".fc2.bias", {d}, 0.02f);
    };

    const auto mels = static_cast<std::size_t>(config.melCount);
    add("model.encoder.conv1.weight", {d, mels, 3}, weightScale);
    add("model.encoder.conv1.bias", {d}, 0.02f);
    add("model.encoder.conv2.weight", {d, d, 3}, weightScale);
    add("model.encoder.conv2.bias", {d}, 0.02f);
    {
        // Sinusoidal positions as the reference model stores them: sines, then cosines.
        const std::size_t n = static_cast<std::size_t>(config.audioContext), half = d / 2;
        std::vector<float> positions(n * d);
        // Frequencies fall geometrically from 1 to 1/10000 across the half channels. With d = 32:
        // half = 16 and step = ln(10000)/15, so channel j = 15 has angle t/10000. This needs d of
        // at least 4.
        const double step = std::log(10000.0) / static_cast<double>(half - 1);
        for (std::size_t t = 0; t < n; ++t) {
            for (std::size_t j = 0; j < half; ++j) {
                const double angle = static_cast<double>(t) * std::exp(-step * static_cast<double>(j));
                positions[t * d + j] = static_cast<float>(std::sin(angle));
                positions[t * d + half + j] = static_cast<float>(std::cos(angle));
            }
        }
        // Stored directly rather than through add, so it takes no random draws.
        store("model.encoder.embed_positions.weight", {n, d}, positions);
    }
    for (int i = 0; i < config.encoderLayers; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i);
        attention(p + ".self_attn");
        norm(p + ".self_attn_layer_norm");
        mlp(p, static_cast<std::size_t>(config.encoderFfnWidth));
        norm(p + ".final_layer_norm");
    }
    norm("model.encoder.layer_norm");
    // Token rows get a wider spread (0.5) than the weight matrices.
    add("model.decoder.embed_tokens.weight", {static_cast<std::size_t>(config.vocabularySize), d}, 0.5f);
    add("model.decoder.embed_positions.weight", {static_cast<std::size_t>(config.textContext), d}, 0.1f);
    for (int i = 0; i < config.decoderLayers; ++i) {
        const std::string p = "model.decoder.layers." + std::to_string(i);
        attention(p + ".self_attn");
        norm(p + ".self_attn_layer_norm");
        attention(p + ".encoder_attn");
        norm(p + ".encoder_attn_layer_norm");
        mlp(p, static_cast<std::size_t>(config.decoderFfnWidth));
        norm(p + ".final_layer_norm");
    }
    norm("model.decoder.layer_norm");

    engine::SafetensorsWriter first, second;
    nlohmann::json weightMap = nlohmann::json::object();
    for (std::size_t i = 0; i < tensors.size(); ++i) {
        const Tensor& t = tensors[i];
        // With sharding, the first half of the tensor list by count, not by bytes, goes to shard
        // one. For example, 11 tensors split as 5 and 6.
        const bool inSecond = sharded && i >= tensors.size() / 2;
        (inSecond ? second : first).add(t.name, t.dtype, t.shape, t.bytes);
        // The map is filled either way but written only for sharded output.
        weightMap[t.name] = inSecond ? "model-00002-of-00002.safetensors" : "model-00001-of-00002.safetensors";
    }
    if (sharded) {
        first.write(folder / "model-00001-of-00002.safetensors");
        second.write(folder / "model-00002-of-00002.safetensors");
        writeText(folder / "model.safetensors.index.json", nlohmann::json{{"metadata", nlohmann::json::object()}, {"weight_map", weightMap}}.dump());
    } else {
        first.write(folder / "model.safetensors");
    }

    nlohmann::json json = {
        {"model_type", "whisper"},
        {"num_mel_bins", config.melCount},
        {"d_model", config.width},
        {"encoder_layers", config.encoderLayers},
        {"encoder_attention_heads", config.encoderHeads},
        {"encoder_ffn_dim", config.encoderFfnWidth},
        {"decoder_layers", config.decoderLayers},
        {"decoder_attention_heads", config.decoderHeads},
        {"decoder_ffn_dim", config.decoderFfnWidth},
        {"vocab_size", config.vocabularySize},
        {"max_source_positions", config.audioContext},
        {"max_target_positions", config.textContext},
        {"torch_dtype", dtype == engine::DType::F16 ? "float16" : "float32"},
    };
    writeText(folder / "config.json", json.dump(2));
    writeText(folder / "generation_config.json", nlohmann::json{{"is_multilingual", config.multilingual}, {"max_initial_timestamp_index", 50}}.dump(2));
    writeText(folder / "preprocessor_config.json",
              nlohmann::json{{"feature_size", config.melCount}, {"sampling_rate", 16000}, {"n_fft", 400}, {"hop_length", 160}}.dump(2));

    nlohmann::json vocab = nlohmann::json::object(), added = nlohmann::json::object();
    // Entries beginning with <| go to added_tokens.json and the rest to vocab.json, each with its
    // given id.
    for (const auto& [text, id] : vocabulary)
        (text.starts_with("<|") ? added : vocab)[text] = id;
    writeText(folder / "vocab.json", vocab.dump());
    writeText(folder / "added_tokens.json", added.dump());
    // Only the header line, with no merge rules.
    writeText(folder / "merges.txt", "#version: 0.2\n");
}

void writeCheckpointSaying(const std::filesystem::path& folder, const std::vector<std::string>& words, double endSeconds,
                           std::optional<double> lateOpening)
{
    constexpr int endOfText = 50257, start = 50258, english = 50259, transcribe = 50359, noTimestamps = 50363;
    constexpr int firstTimestamp = 50364;
    auto vocabulary = syntheticWhisperVocabulary();
    std::vector<int> said{firstTimestamp};
    // Word i takes token id i and replaces that id's made-up piece, so the words occupy ids
    // 0..n-1.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const int id = static_cast<int>(i);
        vocabulary.erase("\xC4\xA0w" + std::to_string(id));
        const std::string& word = words[i];
        vocabulary[word.starts_with(' ') ? "\xC4\xA0" + word.substr(1) : word] = id; // the byte-level spelling
        said.push_back(id);
    }
    // One timestamp step per 0.02 s, rounded to nearest. For example, 1.5 s gives 50364 + 75 =
    // 50439.
    const auto timestamp = [&](double seconds) { return firstTimestamp + static_cast<int>(seconds * 50 + 0.5); };
    // said is the scripted output after the prompt: <|0.00|>, the words, the end timestamp, then
    // end of text.
    said.push_back(timestamp(endSeconds));
    said.push_back(endOfText);

    // Each token the script uses gets a direction of its own: u_k = (e_2k − e_2k+1)/√2, which
    // has no mean, so layer norms keep it.
    RandomCheckpoint checkpoint{tinyConfig(51865)};
    const auto d = static_cast<std::size_t>(checkpoint.config.width);
    struct Step {
        int from, to;
        float strength = 2.0f; // of `to` in the logits after `from`
    };
    // Prompt chain start → English → transcribe → <|0.00|>. The noTimestamps entry sends that
    // prompt straight to the first word.
    std::vector<Step> steps{{start, english}, {english, transcribe}, {transcribe, firstTimestamp}, {noTimestamps, said[1]}};
    // Strength 3 beats the 2 of transcribe → <|0.00|>, so the late timestamp leads and <|0.00|>
    // comes second.
    if (lateOpening)
        steps.push_back({transcribe, timestamp(*lateOpening), 3.0f});
    for (std::size_t i = 0; i + 1 < said.size(); ++i)
        steps.push_back({said[i], said[i + 1]});
    // Each distinct token gets index k in order of first appearance. Its direction u_k uses
    // channels 2k and 2k+1.
    std::unordered_map<int, std::size_t> direction;
    for (const Step& step : steps)
        for (int token : {step.from, step.to})
            direction.try_emplace(token, direction.size());
    // Indices need 2k+1 < d, so width 32 allows 16 tokens. Five prompt tokens, the end timestamp
    // and end of text leave room for nine words, or eight with a late opening.
    if (direction.size() > d / 2)
        throw std::invalid_argument("writeCheckpointSaying: too many words for the model's width");
    // Writes scale·u_k at element positions offset + i·stride. Stride 1 walks a row; stride ffn
    // walks a column of a [d, ffn] matrix.
    const auto set = [](std::vector<float>& values, std::size_t offset, std::size_t stride, std::size_t k, float scale) {
        values[offset + 2 * k * stride] = scale * 0.70710678f;
        values[offset + (2 * k + 1) * stride] = -scale * 0.70710678f;
    };

    checkpoint.adjust = [&](const std::string& name, std::vector<float>& values) {
        const bool decoder = name.starts_with("model.decoder.");
        // Tokens outside the script keep zero rows; each scripted token's row is exactly u_k.
        if (name == "model.decoder.embed_tokens.weight") {
            std::fill(values.begin(), values.end(), 0.0f);
            for (const auto& [token, k] : direction)
                set(values, static_cast<std::size_t>(token) * d, 1, k, 1.0f);
        } else if (name == "model.decoder.layers.0.fc1.weight") { // [ffn, d]: unit j fires on step j's token
            std::fill(values.begin(), values.end(), 0.0f);
            // Unit j reads 2·u_from. The directions sit on disjoint channels, so the unit responds
            // only to its own step's token.
            for (std::size_t j = 0; j < steps.size(); ++j)
                set(values, j * d, 1, direction.at(steps[j].from), 2.0f);
        } else if (name == "model.decoder.layers.0.fc2.weight") { // [d, ffn]: and writes the next token
            // The matrix has d rows, so values.size()/d recovers the count of feed-forward units.
            const std::size_t ffn = values.size() / d;
            std::fill(values.begin(), values.end(), 0.0f);
            for (std::size_t j = 0; j < steps.size(); ++j)
                set(values, j, ffn, direction.at(steps[j].to), steps[j].strength);
        } else if (name == "model.decoder.layer_norm.weight" || name == "model.decoder.layers.0.final_layer_norm.weight") {
            // ends_with matches layers.0 only, which gets gain 1. The decoder's closing norm gets
            // gain 5, scaling its output and so the gaps between logits fivefold. Layer 1's
            // final_layer_norm keeps its random values.
            std::fill(values.begin(), values.end(), name.ends_with("s.0.final_layer_norm.weight") ? 1.0f : 5.0f);
        } else if (decoder && (name.ends_with("bias") || name.ends_with("out_proj.weight") || name.ends_with("fc2.weight")
                               || name == "model.decoder.embed_positions.weight")) {
            std::fill(values.begin(), values.end(), 0.0f); // blocks add nothing; positions carry nothing
        }
    };
    // The hook captures steps, direction and d by reference, so it is only usable during this
    // call.
    checkpoint.write(folder, vocabulary);
}
