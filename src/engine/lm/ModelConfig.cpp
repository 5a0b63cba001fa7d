#include "ModelConfig.h"

#include "Error.h"

#include "common/ModelJson.h"

#include <nlohmann/json.hpp>

namespace lm {

namespace {

using json = nlohmann::json;

std::size_t positive(const json &config, const char *key)
{
    if (!config.contains(key) || !config[key].is_number_unsigned() || config[key].get<std::uint64_t>() == 0
        || config[key].get<std::uint64_t>() > (std::uint64_t(1) << 24))
        throw Error(std::string("config.json: \"") + key + "\" is missing or not a sensible positive integer");
    return config[key].get<std::size_t>();
}

float positiveFloat(const json &config, const char *key, float fallback)
{
    if (!config.contains(key))
        return fallback;
    if (!config[key].is_number() || !(config[key].get<double>() > 0))
        throw Error(std::string("config.json: \"") + key + "\" is not a positive number");
    return config[key].get<float>();
}

// The rotary embedding's base, given at the top level ("rope_theta", older saves) or
// under "rope_parameters" (current Transformers); a model that gives neither has the
// Qwen2 configuration's default of 10000. Anything this runtime would have to guess
// at is refused: a different base in the two places, or another kind of rotary
// embedding.
float readRopeTheta(const json &config)
{
    const auto parameters = config.find("rope_parameters");
    if (parameters == config.end() || parameters->is_null())
        return positiveFloat(config, "rope_theta", 10000.0f);
    if (!parameters->is_object() || !parameters->contains("rope_theta"))
        throw Error("config.json: \"rope_parameters\" gives no \"rope_theta\"");
    if (const auto type = parameters->value("rope_type", std::string("default")); type != "default")
        throw Error("config.json: \"rope_parameters\" of the type \"" + type + "\" are not supported");
    const float theta = positiveFloat(*parameters, "rope_theta", 0.0f);
    if (config.contains("rope_theta") && positiveFloat(config, "rope_theta", 0.0f) != theta)
        throw Error("config.json: \"rope_theta\" and \"rope_parameters\" give different values");
    return theta;
}

void addEosIds(const json &node, std::vector<TokenId> &ids)
{
    auto add = [&ids](const json &value) {
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
            ids.push_back(static_cast<TokenId>(value.get<std::int64_t>()));
    };
    if (node.is_array()) {
        for (const auto &value : node)
            add(value);
    } else {
        add(node);
    }
}

} // namespace

ModelConfig ModelConfig::parse(std::string_view configJson, std::string_view generationConfigJson)
try
{
    engine::checkModelJson(configJson, "\"config.json\"", engine::kMaxSettingsFileBytes);
    json config = json::parse(configJson, nullptr, false);
    if (config.is_discarded() || !config.is_object())
        throw Error("config.json is not a JSON object");
    auto modelType = config.value("model_type", std::string());
    if (modelType != "qwen2")
        throw Error("config.json: model type \"" + modelType + "\" is not supported (only qwen2)");

    ModelConfig c;
    c.hiddenSize = positive(config, "hidden_size");
    c.intermediateSize = positive(config, "intermediate_size");
    c.layerCount = positive(config, "num_hidden_layers");
    c.headCount = positive(config, "num_attention_heads");
    c.kvHeadCount = config.contains("num_key_value_heads") ? positive(config, "num_key_value_heads") : c.headCount;
    c.vocabSize = positive(config, "vocab_size");
    c.maxPositions = positive(config, "max_position_embeddings");
    c.headDim = config.contains("head_dim") ? positive(config, "head_dim") : c.hiddenSize / c.headCount;
    c.rmsNormEps = positiveFloat(config, "rms_norm_eps", 1e-6f);
    c.ropeTheta = readRopeTheta(config);
    c.tieWordEmbeddings = config.value("tie_word_embeddings", false);
    if (c.headCount % c.kvHeadCount != 0)
        throw Error("config.json: the attention heads do not divide among the key-value heads");
    if (c.headDim % 2 != 0 || c.headDim * c.headCount == 0)
        throw Error("config.json: the attention head size must be even");
    if (config.contains("rope_scaling") && !config["rope_scaling"].is_null())
        throw Error("config.json: \"rope_scaling\" is not supported");
    if (config.value("use_sliding_window", false))
        throw Error("config.json: \"use_sliding_window\" is not supported");
    if (const auto activation = config.value("hidden_act", std::string("silu")); activation != "silu")
        throw Error("config.json: the activation \"" + activation + "\" is not supported (only silu)");

    if (config.contains("quantization") && !config["quantization"].is_null()) {
        const auto &quantization = config["quantization"];
        if (!quantization.is_object())
            throw Error("config.json: \"quantization\" is not an object");
        auto bits = quantization.value("bits", 0);
        if (bits != 4)
            throw Error("config.json: " + std::to_string(bits) + "-bit quantization is not supported (only 4 bits)");
        if (quantization.value("mode", std::string("affine")) != "affine")
            throw Error("config.json: only affine quantization is supported");
        c.quantizationGroupSize = positive(quantization, "group_size");
        for (const auto &[key, value] : quantization.items()) {
            if (value.is_object() || value.is_boolean())
                throw Error("config.json: per-layer quantization settings are not supported");
        }
    }

    if (config.contains("eos_token_id"))
        addEosIds(config["eos_token_id"], c.eosTokenIds);
    if (!generationConfigJson.empty()) {
        engine::checkModelJson(generationConfigJson, "\"generation_config.json\"", engine::kMaxSettingsFileBytes);
        json generation = json::parse(generationConfigJson, nullptr, false);
        if (generation.is_discarded() || !generation.is_object())
            throw Error("generation_config.json is not a JSON object");
        if (generation.contains("eos_token_id"))
            addEosIds(generation["eos_token_id"], c.eosTokenIds);
    }
    return c;
} catch (const nlohmann::json::exception &error) {
    throw Error(std::string("config.json: a setting has the wrong type: ") + error.what());
}

} // namespace lm
