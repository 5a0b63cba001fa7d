/*
 * Builds a ModelConfig from config.json, requiring each size to be a whole number within a fixed
 * limit. It then checks that the heads divide the width and that the audio context fits 30-second
 * windows. An optional generation_config.json may override the multilingual flag, the maximum
 * initial timestamp and the two suppression lists. Both files go through readObject, which throws
 * an Error naming the file for JSON that is unreadable, malformed or not an object.
 */
#include "ModelConfig.h"

#include "Error.h"
#include "MelSpectrogram.h"

#include "common/ModelJson.h"

#include <nlohmann/json.hpp>

namespace whisper {

namespace {

nlohmann::json readObject(const std::filesystem::path& file)
{
    // A failed read gives no text and ends here.
    const std::optional<std::string> text = engine::readModelFile(file, engine::kMaxSettingsFileBytes);
    if (!text)
        throw Error("Cannot read the model configuration " + file.string() + ".");
    engine::checkModelJson(*text, "The model configuration " + file.string(), engine::kMaxSettingsFileBytes);
    nlohmann::json json;
    try {
        // Parse errors become a whisper::Error naming the file instead of escaping as the
        // library's exception.
        json = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        throw Error("The model configuration " + file.string() + " is not valid JSON: " + e.what());
    }
    if (!json.is_object())
        throw Error("The model configuration " + file.string() + " is not a JSON object.");
    return json;
}

// A list of token ids of the generation configuration; empty when the key is absent or null.
std::vector<int> tokenList(const nlohmann::json& generation, const char* key, const std::filesystem::path& file,
                           int vocabularySize)
{
    std::vector<int> tokens;
    const auto it = generation.find(key);
    // An absent key or null gives an empty list, and so does an empty array.
    if (it == generation.end() || it->is_null())
        return tokens;
    const auto bad = [&] {
        return Error("The generation configuration " + file.string() + " gives \"" + key
                     + "\" something other than a list of the model's token ids.");
    };
    if (!it->is_array())
        throw bad();
    for (const nlohmann::json& id : *it) {
        // Each id must be an integer in [0, vocabularySize). Since vocabularySize is at most 1 <<
        // 20, get<int>() cannot overflow. Duplicates are kept.
        if (!id.is_number_integer() || id.get<long long>() < 0 || id.get<long long>() >= vocabularySize)
            throw bad();
        tokens.push_back(id.get<int>());
    }
    return tokens;
}

} // namespace

ModelConfig ModelConfig::load(const std::filesystem::path& folder)
{
    const auto file = folder / "config.json";
    const nlohmann::json json = readObject(file);

    // Each key must be an integer in [1, limit], and every limit is at most 1 << 20, so the cast
    // to int keeps the value. A missing, non-integer or out-of-range key throws.
    const auto size = [&](const char* key, int limit) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_number_integer())
            throw Error("The model configuration " + file.string() + " lacks the whole number \"" + key + "\".");
        const long long value = it->get<long long>();
        if (value < 1 || value > limit)
            throw Error("The model configuration " + file.string() + " gives \"" + key + "\" an impossible value.");
        return static_cast<int>(value);
    };

    ModelConfig config;
    config.melCount = size("num_mel_bins", 512);
    config.width = size("d_model", 16384);
    config.encoderLayers = size("encoder_layers", 256);
    config.encoderHeads = size("encoder_attention_heads", 256);
    config.encoderFfnWidth = size("encoder_ffn_dim", 65536);
    config.decoderLayers = size("decoder_layers", 256);
    config.decoderHeads = size("decoder_attention_heads", 256);
    config.decoderFfnWidth = size("decoder_ffn_dim", 65536);
    config.vocabularySize = size("vocab_size", 1 << 20);
    config.audioContext = size("max_source_positions", 1 << 16);
    config.textContext = size("max_target_positions", 1 << 16);

    // Each head must get exactly width / heads columns: width 512 with 8 heads gives 64.
    if (config.width % config.encoderHeads != 0 || config.width % config.decoderHeads != 0)
        throw Error("The model configuration " + file.string() + " has a width that the attention heads do not divide.");
    // A 30-second window has 3000 frames, so only an audio context of 1500, two frames per
    // position, passes.
    if (config.audioContext * 2 != kWindowFrames)
        throw Error("The model configuration " + file.string() + " does not describe 30-second windows (\"max_source_positions\" must be 1500).");

    // The default comes from the vocabulary size alone. A boolean is_multilingual in the
    // generation file overrides it, and any other value of that key is ignored.
    config.multilingual = config.vocabularySize >= 51865;
    const auto generationFile = folder / "generation_config.json";
    if (std::filesystem::exists(generationFile)) {
        const nlohmann::json generation = readObject(generationFile);
        if (const auto it = generation.find("is_multilingual"); it != generation.end() && it->is_boolean())
            config.multilingual = it->get<bool>();
        if (const auto it = generation.find("max_initial_timestamp_index"); it != generation.end()) {
            // null clears the value, an integer from 0 to 1500 sets it, and anything else throws.
            // An absent key leaves what ModelConfig starts with.
            if (it->is_null())
                config.maxInitialTimestampIndex.reset();
            else if (it->is_number_integer() && it->get<long long>() >= 0 && it->get<long long>() <= kWindowFrames / 2)
                config.maxInitialTimestampIndex = it->get<int>();
            else
                throw Error("The generation configuration " + generationFile.string()
                            + " gives \"max_initial_timestamp_index\" an impossible value.");
        }
        config.suppressTokens = tokenList(generation, "suppress_tokens", generationFile, config.vocabularySize);
        config.beginSuppressTokens = tokenList(generation, "begin_suppress_tokens", generationFile, config.vocabularySize);
    }
    return config;
}

} // namespace whisper
