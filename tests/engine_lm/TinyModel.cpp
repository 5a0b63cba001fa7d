#include "TinyModel.h"

#include "common/Half.h"
#include "common/SafetensorsWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <random>

namespace lmtest {

namespace {

using json = nlohmann::json;

// The merges of the tiny vocabulary, in rank order ("Ġ" is the byte-level space).
const std::array<const char *, 24> kMerges = {
    "h e", "l l", "he ll", "hell o", "Ġ w", "o r", "Ġw or", "Ġwor l", "Ġworl d", "Ġ t", "Ġt he", "i n",
    "Ġ a", "a n", "Ġa n", "Ġan d", "e r", "Ġ s", "o n", "i s", "Ġ i", "Ġi s", "1 2", "' s",
};

std::string byteText(int b)
{
    auto printable = [](int v) { return (v >= 33 && v <= 126) || (v >= 161 && v <= 172) || (v >= 174 && v <= 255); };
    int next = 256;
    for (int i = 0; i < b; ++i)
        if (!printable(i))
            ++next;
    uint32_t cp = printable(b) ? uint32_t(b) : uint32_t(next);
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

void writeText(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::span<const std::byte> bytesOf(const auto &vector)
{
    return std::as_bytes(std::span(vector));
}

} // namespace

std::size_t tinyTokenizerSize()
{
    return 256 + kMerges.size() + 3;
}

std::string tinyTokenizerJson()
{
    json vocab = json::object();
    for (int b = 0; b < 256; ++b)
        vocab[byteText(b)] = b;
    json merges = json::array();
    int id = 256;
    for (const char *merge : kMerges) {
        std::string text(merge);
        auto space = text.find(' ');
        vocab[text.substr(0, space) + text.substr(space + 1)] = id++;
        merges.push_back(text);
    }
    json added = json::array();
    for (const char *special : {"<|endoftext|>", "<|im_start|>", "<|im_end|>"})
        added.push_back({{"id", id++}, {"content", special}, {"special", true}});

    json root = {
        {"version", "1.0"},
        {"added_tokens", added},
        {"normalizer", {{"type", "NFC"}}},
        {"pre_tokenizer",
         {{"type", "Sequence"},
          {"pretokenizers",
           json::array({{{"type", "Split"},
                         {"pattern", {{"Regex", R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)"}}},
                         {"behavior", "Isolated"},
                         {"invert", false}},
                        {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}}})}}},
        {"decoder", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}}},
        {"model", {{"type", "BPE"}, {"dropout", nullptr}, {"unk_token", nullptr}, {"byte_fallback", false}, {"vocab", vocab}, {"merges", merges}}},
    };
    return root.dump();
}

std::string tinyTokenizerConfigJson()
{
    const std::string chatTemplate =
        "{%- if messages[0]['role'] == 'system' %}\n"
        "    {{- '<|im_start|>system\\n' + messages[0]['content'] + '<|im_end|>\\n' }}\n"
        "{%- else %}\n"
        "    {{- '<|im_start|>system\\nYou are a tiny test model.<|im_end|>\\n' }}\n"
        "{%- endif %}\n"
        "{%- for message in messages %}\n"
        "    {%- if message.role != 'system' or not loop.first %}\n"
        "        {{- '<|im_start|>' + message.role + '\\n' + message.content + '<|im_end|>\\n' }}\n"
        "    {%- endif %}\n"
        "{%- endfor %}\n"
        "{%- if add_generation_prompt %}\n"
        "    {{- '<|im_start|>assistant\\n' }}\n"
        "{%- endif %}\n";
    json config = {{"chat_template", chatTemplate}, {"eos_token", "<|im_end|>"}, {"pad_token", "<|endoftext|>"}};
    return config.dump();
}

EffectiveWeights writeTinyModel(const std::filesystem::path &folder, const TinyModelSpec &spec)
{
    std::filesystem::create_directories(folder);
    const std::size_t headDim = spec.hidden / spec.heads;

    json config = {
        {"architectures", {"Qwen2ForCausalLM"}},
        {"model_type", "qwen2"},
        {"hidden_size", spec.hidden},
        {"intermediate_size", spec.intermediate},
        {"num_hidden_layers", spec.layers},
        {"num_attention_heads", spec.heads},
        {"num_key_value_heads", spec.kvHeads},
        {"vocab_size", spec.vocab},
        {"max_position_embeddings", spec.maxPositions},
        {"rms_norm_eps", spec.rmsNormEps},
        {"rope_theta", spec.ropeTheta},
        {"tie_word_embeddings", spec.tieEmbeddings},
        {"rope_scaling", nullptr},
        {"bos_token_id", kEndOfText},
        {"eos_token_id", kImEnd},
    };
    if (spec.format == WeightFormat::q4)
        config["quantization"] = {{"group_size", spec.groupSize}, {"bits", 4}};
    writeText(folder / "config.json", config.dump(2));
    writeText(folder / "tokenizer.json", tinyTokenizerJson());
    writeText(folder / "tokenizer_config.json", tinyTokenizerConfigJson());
    const auto specialToken = [](const char *content) {
        return json{{"content", content}, {"lstrip", false}, {"normalized", false}, {"rstrip", false}, {"single_word", false}};
    };
    writeText(folder / "special_tokens_map.json",
              json{{"eos_token", specialToken("<|im_end|>")}, {"pad_token", specialToken("<|endoftext|>")}}.dump(2));

    std::mt19937 random(spec.seed);
    std::uniform_real_distribution<float> uniform(-spec.weightScale, spec.weightScale);
    EffectiveWeights effective;
    std::vector<std::vector<float>> f32Store;
    std::vector<std::vector<std::uint16_t>> halfStore;
    std::vector<std::vector<std::uint32_t>> wordStore;
    f32Store.reserve(1000);
    halfStore.reserve(1000);
    wordStore.reserve(1000);
    engine::SafetensorsWriter writer;

    auto storeDense = [&](const std::string &name, std::vector<float> values, std::vector<std::size_t> shape,
                          WeightFormat format) {
        if (format == WeightFormat::f32) {
            f32Store.push_back(values);
            writer.add(name, engine::DType::F32, shape, bytesOf(f32Store.back()));
        } else {
            std::vector<std::uint16_t> half(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                half[i] = format == WeightFormat::f16 ? engine::f32ToF16(values[i]) : engine::f32ToBf16(values[i]);
                values[i] = format == WeightFormat::f16 ? engine::f16ToF32(half[i]) : engine::bf16ToF32(half[i]);
            }
            halfStore.push_back(std::move(half));
            writer.add(name, format == WeightFormat::f16 ? engine::DType::F16 : engine::DType::BF16, shape,
                       bytesOf(halfStore.back()));
        }
        effective[name] = std::move(values);
    };

    // A matrix: random, then stored in the model's format. Quantized matrices use
    // per-group min/max affine quantization with f16 scales and biases.
    auto matrix = [&](const std::string &prefix, std::size_t rows, std::size_t cols,
                      const std::function<void(std::vector<float> &)> &adjust = {}) {
        std::vector<float> values(rows * cols);
        for (auto &v : values)
            v = uniform(random);
        if (adjust)
            adjust(values);
        if (spec.format != WeightFormat::q4) {
            storeDense(prefix + ".weight", std::move(values), {rows, cols}, spec.format);
            return;
        }
        const std::size_t groups = cols / spec.groupSize;
        std::vector<std::uint32_t> words(rows * cols / 8, 0);
        std::vector<std::uint16_t> scales(rows * groups), biases(rows * groups);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t g = 0; g < groups; ++g) {
                float *group = values.data() + r * cols + g * spec.groupSize;
                auto [lo, hi] = std::minmax_element(group, group + spec.groupSize);
                scales[r * groups + g] = engine::f32ToF16(std::max((*hi - *lo) / 15.0f, 1e-4f));
                biases[r * groups + g] = engine::f32ToF16(*lo);
                const float s = engine::f16ToF32(scales[r * groups + g]);
                const float b = engine::f16ToF32(biases[r * groups + g]);
                for (std::size_t j = 0; j < spec.groupSize; ++j) {
                    auto q = static_cast<std::uint32_t>(std::clamp(std::lround((group[j] - b) / s), 0L, 15L));
                    const std::size_t col = g * spec.groupSize + j;
                    words[(r * cols + col) / 8] |= q << (4 * (col % 8));
                    group[j] = s * float(q) + b;
                }
            }
        }
        wordStore.push_back(std::move(words));
        writer.add(prefix + ".weight", engine::DType::U32, {rows, cols / 8}, bytesOf(wordStore.back()));
        halfStore.push_back(std::move(scales));
        writer.add(prefix + ".scales", engine::DType::F16, {rows, groups}, bytesOf(halfStore.back()));
        std::vector<float> groupBiases(biases.size());
        for (std::size_t i = 0; i < biases.size(); ++i)
            groupBiases[i] = engine::f16ToF32(biases[i]);
        halfStore.push_back(std::move(biases));
        writer.add(prefix + ".biases", engine::DType::F16, {rows, groups}, bytesOf(halfStore.back()));
        effective[prefix + ".weight"] = std::move(values);
        effective[prefix + ".group_biases"] = std::move(groupBiases);
    };
    // Norm weights and biases: near 1 and near 0, never quantized.
    auto vector = [&](const std::string &name, std::size_t size, float center) {
        std::vector<float> values(size);
        for (auto &v : values)
            v = center + uniform(random);
        storeDense(name, std::move(values), {size},
                   spec.format == WeightFormat::q4 ? WeightFormat::f16 : spec.format);
    };

    const std::size_t qWidth = spec.heads * headDim;
    const std::size_t kvWidth = spec.kvHeads * headDim;
    const bool steered = spec.neverEndText || spec.alwaysWrites;
    if (steered && spec.tieEmbeddings)
        throw std::invalid_argument("neverEndText and alwaysWrites need untied embeddings");
    matrix("model.embed_tokens", spec.vocab, spec.hidden, [&](std::vector<float> &values) {
        // Normalization then keeps the first component of every hidden state near sqrt(hidden).
        if (steered)
            for (std::size_t r = 0; r < spec.vocab; ++r)
                values[r * spec.hidden] = 1000.0f;
    });
    for (std::size_t l = 0; l < spec.layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l);
        vector(p + ".input_layernorm.weight", spec.hidden, 1.0f);
        matrix(p + ".self_attn.q_proj", qWidth, spec.hidden);
        vector(p + ".self_attn.q_proj.bias", qWidth, 0.0f);
        matrix(p + ".self_attn.k_proj", kvWidth, spec.hidden);
        vector(p + ".self_attn.k_proj.bias", kvWidth, 0.0f);
        matrix(p + ".self_attn.v_proj", kvWidth, spec.hidden);
        vector(p + ".self_attn.v_proj.bias", kvWidth, 0.0f);
        matrix(p + ".self_attn.o_proj", spec.hidden, qWidth);
        vector(p + ".post_attention_layernorm.weight", spec.hidden, 1.0f);
        matrix(p + ".mlp.gate_proj", spec.intermediate, spec.hidden);
        matrix(p + ".mlp.up_proj", spec.intermediate, spec.hidden);
        matrix(p + ".mlp.down_proj", spec.hidden, spec.intermediate);
    }
    vector("model.norm.weight", spec.hidden, 1.0f);
    if (!spec.tieEmbeddings)
        matrix("lm_head", spec.vocab, spec.hidden, [&](std::vector<float> &values) {
            const auto point = [&](std::size_t token, float along) {
                for (std::size_t j = 0; j < spec.hidden; ++j)
                    values[token * spec.hidden + j] = j == 0 ? along : 0.0f;
            };
            if (spec.neverEndText) {
                point(kEndOfText, -10.0f);
                point(kImEnd, -10.0f);
            }
            if (spec.alwaysWrites)
                point(std::size_t(*spec.alwaysWrites), 10.0f);
        });
    writer.write(folder / "model.safetensors");
    return effective;
}

} // namespace lmtest
