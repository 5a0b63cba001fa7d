#include "Model.h"

#include "Error.h"

#include "common/Half.h"
#include "common/ModelJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace lm {

namespace {

std::string readText(const std::filesystem::path &path, std::size_t maxBytes = engine::kMaxSettingsFileBytes)
{
    auto text = engine::readModelFile(path, maxBytes);
    if (!text)
        throw Error("the model folder has no readable \"" + path.filename().string() + "\"");
    return std::move(*text);
}

std::vector<float> toFloats(const engine::TensorView &tensor, std::size_t count)
{
    tensor.expectShape({count});
    std::vector<float> values(count);
    switch (tensor.dtype) {
    case engine::DType::F32:
        std::memcpy(values.data(), tensor.data, count * sizeof(float));
        break;
    case engine::DType::F16:
        engine::convertF16ToF32(reinterpret_cast<const std::uint16_t *>(tensor.data), values.data(), count);
        break;
    case engine::DType::BF16:
        engine::convertBf16ToF32(reinterpret_cast<const std::uint16_t *>(tensor.data), values.data(), count);
        break;
    default:
        throw Error(tensor.file + ": tensor '" + tensor.name + "' has dtype " + std::string(engine::dtypeName(tensor.dtype))
                    + ", expected F32, F16 or BF16");
    }
    return values;
}

Linear loadLinear(const engine::SafetensorsModel &weights, const ModelConfig &config, const std::string &prefix,
                  std::size_t out, std::size_t in, bool withBias)
{
    Linear linear;
    linear.in = in;
    linear.out = out;
    if (weights.find(prefix + ".scales")) {
        if (!config.quantizationGroupSize)
            throw Error("tensor '" + prefix + ".scales' is present but config.json has no \"quantization\"");
        auto matrix = QuantizedMatrix::fromTensors(weights.tensor(prefix + ".weight"), weights.tensor(prefix + ".scales"),
                                                   weights.tensor(prefix + ".biases"), *config.quantizationGroupSize);
        if (matrix.rows != out || matrix.cols != in)
            throw Error("tensor '" + prefix + ".weight' has the wrong shape for the model's configuration");
        linear.weight = matrix;
    } else {
        const auto &tensor = weights.tensor(prefix + ".weight");
        tensor.expectShape({out, in});
        linear.weight = engine::WeightMatrix::fromTensor(tensor);
    }
    if (withBias)
        linear.bias = toFloats(weights.tensor(prefix + ".bias"), out);
    return linear;
}

} // namespace

void Linear::apply(const float *x, std::size_t n, float *y, engine::ThreadPool &pool, engine::KernelLevel level) const
{
    if (const auto *quantized = std::get_if<QuantizedMatrix>(&weight))
        quantizedGemm(*quantized, x, n, y, pool, level);
    else if (n == 1)
        engine::gemv(std::get<engine::WeightMatrix>(weight), x, y, pool, level);
    else
        engine::gemm(std::get<engine::WeightMatrix>(weight), x, n, y, pool, level);
    addBias(y, n);
}

void Linear::addBias(float *y, std::size_t n) const
{
    if (bias.empty())
        return;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t o = 0; o < out; ++o)
            y[i * out + o] += bias[o];
}

void Linear::applyShared(std::span<const std::pair<const Linear *, float *>> layers, const float *x, std::size_t n,
                         engine::ThreadPool &pool, engine::KernelLevel level)
{
    std::vector<QuantizedProduct> products;
    for (const auto &[linear, y] : layers) {
        const auto *quantized = std::get_if<QuantizedMatrix>(&linear->weight);
        if (!quantized || (!products.empty() && (quantized->cols != products[0].w->cols
                                                 || quantized->groupSize != products[0].w->groupSize))) {
            for (const auto &[each, out] : layers)
                each->apply(x, n, out, pool, level);
            return;
        }
        products.push_back({quantized, y});
    }
    quantizedGemmShared(products, x, n, pool, level);
    for (const auto &[linear, y] : layers)
        linear->addBias(y, n);
}

void Linear::applyGated(const Linear &gate, const Linear &up, const float *x, std::size_t n, float *gateOut, float *upOut,
                        engine::ThreadPool &pool, engine::KernelLevel level)
{
    const auto *gateWeights = std::get_if<QuantizedMatrix>(&gate.weight);
    const auto *upWeights = std::get_if<QuantizedMatrix>(&up.weight);
    if (gateWeights && upWeights && gate.bias.empty() && up.bias.empty() && gateWeights->rows == upWeights->rows
        && gateWeights->cols == upWeights->cols && gateWeights->groupSize == upWeights->groupSize) {
        quantizedGatedGemm(*gateWeights, *upWeights, x, n, gateOut, upOut, pool, level);
        return;
    }
    const std::pair<const Linear *, float *> both[] = {{&gate, gateOut}, {&up, upOut}};
    applyShared(both, x, n, pool, level);
    // By elements, not positions: one position alone has thousands of exponentials.
    pool.parallelFor(n * gate.out, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
            const float g = gateOut[j];
            gateOut[j] = g / (1.0f + std::exp(-g)) * upOut[j];
        }
    }, 1024);
}

engine::PrefetchPlan Linear::sharedReads(std::span<const Linear *const> layers, std::size_t n, engine::KernelLevel level)
{
    // No allocation: a decoded token asks for five plans a layer. A plan holds three
    // spans a matrix, so more matrices than fit would be left out of it anyway.
    std::array<const QuantizedMatrix *, engine::PrefetchPlan::kMaxSpans / 3> matrices{};
    const std::size_t count = std::min(layers.size(), matrices.size());
    for (std::size_t k = 0; k < count; ++k) {
        matrices[k] = std::get_if<QuantizedMatrix>(&layers[k]->weight);
        if (!matrices[k])
            return {};
    }
    return sharedGemmReads(std::span(matrices.data(), count), n, level);
}

engine::PrefetchPlan Linear::gatedReads(const Linear &gate, const Linear &up, std::size_t n, engine::KernelLevel level)
{
    const auto *gateWeights = std::get_if<QuantizedMatrix>(&gate.weight);
    const auto *upWeights = std::get_if<QuantizedMatrix>(&up.weight);
    if (!gateWeights || !upWeights)
        return {};
    return gatedGemmReads(*gateWeights, *upWeights, n, level);
}

void Linear::row(std::size_t index, float *values) const
{
    if (const auto *quantized = std::get_if<QuantizedMatrix>(&weight)) {
        quantized->dequantizeRow(index, values);
        return;
    }
    const auto &dense = std::get<engine::WeightMatrix>(weight);
    const auto *bytes = static_cast<const std::byte *>(dense.data);
    switch (dense.dtype) {
    case engine::DType::F16:
        engine::convertF16ToF32(reinterpret_cast<const std::uint16_t *>(bytes + index * in * 2), values, in);
        break;
    case engine::DType::BF16:
        engine::convertBf16ToF32(reinterpret_cast<const std::uint16_t *>(bytes + index * in * 2), values, in);
        break;
    default:
        std::memcpy(values, bytes + index * in * 4, in * sizeof(float));
        break;
    }
}

std::unique_ptr<Model> Model::load(const std::filesystem::path &folder, const LoadOptions &options)
{
    std::unique_ptr<Model> model(new Model);
    const auto generationConfig = folder / "generation_config.json";
    model->m_config = ModelConfig::parse(readText(folder / "config.json"),
                                         std::filesystem::exists(generationConfig) ? readText(generationConfig) : std::string());
    const ModelConfig &c = model->m_config;

    model->m_tokenizer = Tokenizer::fromJson(readText(folder / "tokenizer.json", engine::kMaxVocabularyFileBytes), c.vocabSize);
    const auto tokenizerConfigText = readText(folder / "tokenizer_config.json");
    // Current saves keep the template in a file of its own, older ones in the tokenizer's configuration.
    const auto templateFile = folder / "chat_template.jinja";
    model->m_chatTemplate = std::filesystem::exists(templateFile) ? ChatTemplate::fromSource(readText(templateFile))
                                                                  : ChatTemplate::fromTokenizerConfig(tokenizerConfigText);

    // An answer ends on every end token any of the files names: a repository may name only
    // some of them (the 4-bit Qwen2.5 saves have no generation configuration, and their
    // configuration names only <|im_end|>), while the model may end with <|endoftext|>.
    model->m_endOfText = c.eosTokenIds;
    engine::checkModelJson(tokenizerConfigText, "\"tokenizer_config.json\"", engine::kMaxSettingsFileBytes);
    const auto tokenizerConfig = nlohmann::json::parse(tokenizerConfigText, nullptr, false);
    if (tokenizerConfig.is_object() && tokenizerConfig.contains("eos_token")) {
        // A plain text, or in some saves an added token's description.
        const auto &eos = tokenizerConfig["eos_token"];
        const auto *content = eos.is_object() && eos.contains("content") ? &eos["content"] : &eos;
        const auto id = content->is_string() ? model->m_tokenizer->tokenId(content->get<std::string>()) : std::nullopt;
        if (id)
            model->m_endOfText.push_back(*id);
    }
    if (auto id = model->m_tokenizer->tokenId("<|endoftext|>"); id && model->m_tokenizer->isSpecial(*id))
        model->m_endOfText.push_back(*id);
    std::sort(model->m_endOfText.begin(), model->m_endOfText.end());
    model->m_endOfText.erase(std::unique(model->m_endOfText.begin(), model->m_endOfText.end()), model->m_endOfText.end());
    if (model->m_endOfText.empty())
        throw Error("the model names no end-of-text token");
    for (TokenId id : model->m_endOfText)
        if (static_cast<std::size_t>(id) >= c.vocabSize)
            throw Error("end-of-text token " + std::to_string(id) + " lies outside the vocabulary");

    // Every decoded token streams through all of the weights.
    model->m_weights = std::make_unique<engine::SafetensorsModel>(folder, engine::Residency::Resident);
    const auto &weights = *model->m_weights;
    const std::size_t hidden = c.hiddenSize;
    const std::size_t qWidth = c.headCount * c.headDim;
    const std::size_t kvWidth = c.kvHeadCount * c.headDim;

    model->m_embedding = loadLinear(weights, c, "model.embed_tokens", c.vocabSize, hidden, false);
    for (std::size_t i = 0; i < c.layerCount; ++i) {
        const std::string p = "model.layers." + std::to_string(i);
        DecoderLayer layer;
        layer.inputNorm = toFloats(weights.tensor(p + ".input_layernorm.weight"), hidden);
        layer.q = loadLinear(weights, c, p + ".self_attn.q_proj", qWidth, hidden, true);
        layer.k = loadLinear(weights, c, p + ".self_attn.k_proj", kvWidth, hidden, true);
        layer.v = loadLinear(weights, c, p + ".self_attn.v_proj", kvWidth, hidden, true);
        layer.o = loadLinear(weights, c, p + ".self_attn.o_proj", hidden, qWidth, false);
        layer.postAttentionNorm = toFloats(weights.tensor(p + ".post_attention_layernorm.weight"), hidden);
        layer.gate = loadLinear(weights, c, p + ".mlp.gate_proj", c.intermediateSize, hidden, false);
        layer.up = loadLinear(weights, c, p + ".mlp.up_proj", c.intermediateSize, hidden, false);
        layer.down = loadLinear(weights, c, p + ".mlp.down_proj", hidden, c.intermediateSize, false);
        model->m_layers.push_back(std::move(layer));
    }
    model->m_finalNorm = toFloats(weights.tensor("model.norm.weight"), hidden);
    model->m_tiedHead = c.tieWordEmbeddings && !weights.find("lm_head.weight");
    if (!model->m_tiedHead)
        model->m_outputHead = loadLinear(weights, c, "lm_head", c.vocabSize, hidden, false);

    if (!engine::kernelLevelAvailable(options.kernelLevel))
        throw Error(std::string("this processor cannot run the ") + engine::kernelLevelName(options.kernelLevel) + " kernels");
    model->m_kernelLevel = options.kernelLevel;
    model->m_pool = std::make_unique<engine::ThreadPool>(options.threads);
    return model;
}

std::vector<TokenId> Model::encodeChat(const std::vector<ChatMessage> &messages) const
{
    return m_chatTemplate->encode(messages, *m_tokenizer);
}

} // namespace lm
