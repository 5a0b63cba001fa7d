#include "KernelTesting.h"
#include "Error.h"
#include "Generator.h"
#include "Model.h"
#include "QuantizedMatmul.h"
#include "Session.h"
#include "TinyModel.h"

#include "common/Half.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace lm;
namespace fs = std::filesystem;

namespace {

// A straightforward double-precision Qwen2 over the effective weights: every
// position recomputed from scratch, no cache (keys and values rounded to half
// precision, as the cache keeps them). Gives the logits of every position.
class Reference {
public:
    Reference(const lmtest::TinyModelSpec &spec, lmtest::EffectiveWeights weights) : s(spec), w(std::move(weights)) {}

    std::vector<std::vector<double>> logits(const std::vector<TokenId> &tokens) const
    {
        const std::size_t n = tokens.size(), H = s.hidden, hd = H / s.heads;
        std::vector<std::vector<double>> x(n, std::vector<double>(H));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < H; ++j)
                x[i][j] = at("model.embed_tokens.weight", std::size_t(tokens[i]) * H + j);

        for (std::size_t l = 0; l < s.layers; ++l) {
            const std::string p = "model.layers." + std::to_string(l);
            std::vector<std::vector<double>> q(n), k(n), v(n), attn(n);
            for (std::size_t i = 0; i < n; ++i) {
                auto h = norm(x[i], p + ".input_layernorm.weight");
                q[i] = rotate(linear(h, p + ".self_attn.q_proj"), i, s.heads, hd);
                k[i] = toHalf(rotate(linear(h, p + ".self_attn.k_proj"), i, s.kvHeads, hd));
                v[i] = toHalf(linear(h, p + ".self_attn.v_proj"));
            }
            for (std::size_t i = 0; i < n; ++i) {
                attn[i].assign(s.heads * hd, 0.0);
                for (std::size_t head = 0; head < s.heads; ++head) {
                    const std::size_t kv = head / (s.heads / s.kvHeads);
                    std::vector<double> scores(i + 1);
                    double maxScore = -1e300, total = 0;
                    for (std::size_t j = 0; j <= i; ++j) {
                        double dot = 0;
                        for (std::size_t d = 0; d < hd; ++d)
                            dot += q[i][head * hd + d] * k[j][kv * hd + d];
                        scores[j] = dot / std::sqrt(double(hd));
                        maxScore = std::max(maxScore, scores[j]);
                    }
                    for (auto &sc : scores)
                        total += (sc = std::exp(sc - maxScore));
                    for (std::size_t j = 0; j <= i; ++j)
                        for (std::size_t d = 0; d < hd; ++d)
                            attn[i][head * hd + d] += scores[j] / total * v[j][kv * hd + d];
                }
            }
            for (std::size_t i = 0; i < n; ++i) {
                auto o = linear(attn[i], p + ".self_attn.o_proj");
                for (std::size_t j = 0; j < H; ++j)
                    x[i][j] += o[j];
                auto h = norm(x[i], p + ".post_attention_layernorm.weight");
                auto gate = linear(h, p + ".mlp.gate_proj");
                auto up = linear(h, p + ".mlp.up_proj");
                for (std::size_t j = 0; j < gate.size(); ++j)
                    gate[j] = gate[j] / (1 + std::exp(-gate[j])) * up[j];
                auto down = linear(gate, p + ".mlp.down_proj");
                for (std::size_t j = 0; j < H; ++j)
                    x[i][j] += down[j];
            }
        }
        std::vector<std::vector<double>> out;
        const std::string head = s.tieEmbeddings ? "model.embed_tokens" : "lm_head";
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(linear(norm(x[i], "model.norm.weight"), head));
        return out;
    }

private:
    double at(const std::string &name, std::size_t i) const { return w.at(name).at(i); }

    // Keys and values are cached in half precision.
    static std::vector<double> toHalf(std::vector<double> values)
    {
        for (double &value : values)
            value = engine::f16ToF32(engine::f32ToF16(float(value)));
        return values;
    }

    std::vector<double> linear(const std::vector<double> &in, const std::string &prefix) const
    {
        const auto &weight = w.at(prefix + ".weight");
        const std::size_t outSize = weight.size() / in.size();
        std::vector<double> out(outSize);
        for (std::size_t o = 0; o < outSize; ++o) {
            double sum = w.contains(prefix + ".bias") ? at(prefix + ".bias", o) : 0.0;
            for (std::size_t j = 0; j < in.size(); ++j)
                sum += weight[o * in.size() + j] * in[j];
            out[o] = sum;
        }
        return out;
    }

    std::vector<double> norm(const std::vector<double> &in, const std::string &name) const
    {
        double squares = 0;
        for (double v : in)
            squares += v * v;
        const double scale = 1 / std::sqrt(squares / double(in.size()) + s.rmsNormEps);
        std::vector<double> out(in.size());
        for (std::size_t j = 0; j < in.size(); ++j)
            out[j] = in[j] * scale * at(name, j);
        return out;
    }

    std::vector<double> rotate(std::vector<double> v, std::size_t position, std::size_t heads, std::size_t hd) const
    {
        for (std::size_t h = 0; h < heads; ++h) {
            for (std::size_t j = 0; j < hd / 2; ++j) {
                const double angle = double(position) / std::pow(double(s.ropeTheta), double(2 * j) / double(hd));
                const double a = v[h * hd + j], b = v[h * hd + j + hd / 2];
                v[h * hd + j] = a * std::cos(angle) - b * std::sin(angle);
                v[h * hd + j + hd / 2] = b * std::cos(angle) + a * std::sin(angle);
            }
        }
        return v;
    }

    lmtest::TinyModelSpec s;
    lmtest::EffectiveWeights w;
};

TokenId argmax(const std::vector<double> &values)
{
    return TokenId(std::max_element(values.begin(), values.end()) - values.begin());
}

class TempFolder {
public:
    TempFolder()
    {
        static int counter = 0;
        path = fs::temp_directory_path() / ("lm-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

const std::vector<TokenId> kPrompt = {104, 259, 264, 46, 32, 266, 12, 279, 280, 7, 120};

// JSON whose arrays nest `depth` levels deep under a tokenizer's "model": {"model": [[[...]]]}.
std::string nested(std::size_t depth)
{
    return "{\"model\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

void editJson(const fs::path &file, const std::function<void(nlohmann::json &)> &edit)
{
    nlohmann::json j;
    std::ifstream(file) >> j;
    edit(j);
    std::ofstream(file) << j.dump();
}

} // namespace

struct FormatCase {
    lmtest::WeightFormat format;
    bool tied;
};

class ForwardPass : public ::testing::TestWithParam<FormatCase> {};

// The largest difference from the reference's logits as a fraction of their spread.
double spreadError(const std::vector<float> &logits, const std::vector<double> &expected)
{
    const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
    double largest = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        largest = std::max(largest, std::abs(logits[i] - expected[i]));
    return largest / (*high - *low);
}

TEST_P(ForwardPass, LogitsMatchTheDoublePrecisionReference)
{
    TempFolder folder;
    lmtest::TinyModelSpec spec;
    spec.format = GetParam().format;
    spec.tieEmbeddings = GetParam().tied;
    Reference reference(spec, lmtest::writeTinyModel(folder.path, spec));
    const auto expected = reference.logits(kPrompt);

    for (auto level : enginetest::availableLevels()) {
        auto model = Model::load(folder.path, {3, level});
        const bool int8 = spec.format == lmtest::WeightFormat::q4 && quantizedGemmUsesInt8(level);
        // The whole prompt at once, in uneven prefill steps, then token by token: every
        // way through the cache gives the reference's logits.
        for (std::size_t step : {kPrompt.size(), std::size_t(4), std::size_t(1)}) {
            Session session(*model, 64);
            for (std::size_t begin = 0; begin < kPrompt.size(); begin += step) {
                const std::size_t count = std::min(step, kPrompt.size() - begin);
                const auto &logits = session.forward(std::span(kPrompt).subspan(begin, count));
                const auto &want = expected[begin + count - 1];
                const std::string where = std::string(engine::kernelLevelName(level)) + " step " + std::to_string(step)
                    + " at " + std::to_string(begin);
                EXPECT_LT(spreadError(logits, want), 0.005) << where;
                // Float rounding only, and on the integer path the activations' rounding
                // to 1/32512 of each group's largest value.
                EXPECT_LT(enginetest::normalisedError(logits, want), int8 ? 1e-3 : 2e-5) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ForwardPass,
                         ::testing::Values(FormatCase{lmtest::WeightFormat::f32, true}, FormatCase{lmtest::WeightFormat::f32, false},
                                           FormatCase{lmtest::WeightFormat::f16, true}, FormatCase{lmtest::WeightFormat::bf16, false},
                                           FormatCase{lmtest::WeightFormat::q4, true}, FormatCase{lmtest::WeightFormat::q4, false}));

TEST(ForwardPass, LongContextMatchesTheReference)
{
    // Past 128 cached positions attention splits the cache into runs and merges their
    // shares; 300 positions take three runs, the last one partial.
    TempFolder folder;
    lmtest::TinyModelSpec spec;
    spec.maxPositions = 512;
    Reference reference(spec, lmtest::writeTinyModel(folder.path, spec));
    std::vector<TokenId> prompt(300);
    for (std::size_t i = 0; i < prompt.size(); ++i)
        prompt[i] = TokenId((i * 37 + 11) % spec.vocab);
    const auto expected = reference.logits(prompt);

    for (auto level : enginetest::availableLevels()) {
        auto model = Model::load(folder.path, {3, level});
        Session session(*model, prompt.size());
        session.forward(std::span(prompt).first(200)); // many positions: matrix products
        for (std::size_t at = 200; at < prompt.size(); ++at) {
            const auto &logits = session.forward(std::span(prompt).subspan(at, 1));
            // The cache holds keys and values in half precision, and a float-sized difference
            // in a value next to a rounding midpoint moves it by a whole half step: moving
            // the reference's own keys and values by 3e-7 before it rounds them moves its
            // logits by up to 8e-5, on every kernel level alike. A wrong cached position
            // moves them by 6e-2 or more.
            if (at == 200 || at == 256 || at == prompt.size() - 1) {
                EXPECT_LT(enginetest::normalisedError(logits, expected[at]), 2e-4)
                    << engine::kernelLevelName(level) << " at " << at;
            }
        }
    }
}

class Generation : public ::testing::Test {
protected:
    void SetUp() override
    {
        spec.format = lmtest::WeightFormat::q4;
        weights = lmtest::writeTinyModel(folder.path, spec);
        model = Model::load(folder.path, {2});
    }

    TempFolder folder;
    lmtest::TinyModelSpec spec;
    lmtest::EffectiveWeights weights;
    std::unique_ptr<Model> model;
};

TEST_F(Generation, GreedyFollowsTheReferenceAndStopsWhenTheCallbackSaysSo)
{
    Reference reference(spec, weights);
    std::vector<std::size_t> seen;
    GenerationParameters parameters;
    parameters.prefillStepSize = 3;
    auto result = generate(*model, kPrompt, parameters, [&](const std::vector<TokenId> &tokens) {
        seen.push_back(tokens.size());
        return tokens.size() > 4; // stop once 5 tokens exist
    }, seededUniformSource(1));

    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(result.stopReason, StopReason::callback);
    ASSERT_EQ(result.tokens.size(), 5u);
    std::vector<TokenId> sequence = kPrompt;
    for (TokenId token : result.tokens) {
        const auto expected = argmax(reference.logits(sequence).back());
        if (std::find(model->endOfTextTokens().begin(), model->endOfTextTokens().end(), expected) != model->endOfTextTokens().end())
            break;
        EXPECT_EQ(token, expected);
        sequence.push_back(token);
    }
    EXPECT_EQ(result.text, model->tokenizer().decode(result.tokens, /*skipSpecial=*/true));
}

TEST_F(Generation, StopsAtAnEndOfTextTokenWithoutKeepingIt)
{
    // Make the greedy first token an end-of-text token of the model.
    auto first = generate(*model, kPrompt, {}, [](const auto &) { return true; }, seededUniformSource(1));
    ASSERT_EQ(first.tokens.size(), 1u);
    std::ofstream(folder.path / "generation_config.json") << nlohmann::json{{"eos_token_id", first.tokens[0]}}.dump();
    auto reloaded = Model::load(folder.path);

    auto result = generate(*reloaded, kPrompt, {}, {}, seededUniformSource(1));
    EXPECT_EQ(result.stopReason, StopReason::endOfText);
    EXPECT_TRUE(result.tokens.empty());
    EXPECT_EQ(result.text, "");
}

TEST(EndOfText, EveryEndTokenTheModelFilesNameEndsTheAnswer)
{
    // The tiny model's files are those of the real repository: no generation configuration,
    // and a configuration that names only <|im_end|>. Special tokens never show as text.
    struct Case {
        const char *name;
        int writes; // the token the model writes at every step
        std::function<void(const fs::path &)> edit;
        const char *unendedText; // what three such tokens show; nullptr: the answer ends at once
    };
    const auto addImStart = [](nlohmann::json &ids) { ids = nlohmann::json{lmtest::kImEnd, lmtest::kImStart}; };
    const Case cases[] = {
        {"the repository's files: <|endoftext|>", lmtest::kEndOfText, {}, nullptr},
        {"the repository's files: <|im_end|>", lmtest::kImEnd, {}, nullptr},
        {"a special token no file names", lmtest::kImStart, {}, ""},
        {"an ordinary token", 'h', {}, "hhh"},
        {"the generation configuration's list", lmtest::kImStart,
         [&](auto &p) {
             nlohmann::json generation;
             addImStart(generation["eos_token_id"]);
             std::ofstream(p / "generation_config.json") << generation.dump();
         },
         nullptr},
        {"the configuration's list", lmtest::kImStart,
         [&](auto &p) { editJson(p / "config.json", [&](auto &j) { addImStart(j["eos_token_id"]); }); }, nullptr},
        {"the tokenizer's end token", lmtest::kImStart,
         [](auto &p) { editJson(p / "tokenizer_config.json", [](auto &j) { j["eos_token"] = "<|im_start|>"; }); }, nullptr},
        {"the tokenizer's end token as an added token", lmtest::kImStart,
         [](auto &p) {
             editJson(p / "tokenizer_config.json", [](auto &j) { j["eos_token"] = {{"content", "<|im_start|>"}, {"special", true}}; });
         },
         nullptr},
    };
    for (const Case &c : cases) {
        TempFolder folder;
        lmtest::TinyModelSpec spec;
        spec.tieEmbeddings = false;
        spec.alwaysWrites = c.writes;
        lmtest::writeTinyModel(folder.path, spec);
        ASSERT_FALSE(fs::exists(folder.path / "generation_config.json"));
        if (c.edit)
            c.edit(folder.path);
        const auto model = Model::load(folder.path, {2});
        const auto result = generate(*model, model->encodeChat({{"user", "hello"}}), {},
                                     [](const auto &tokens) { return tokens.size() >= 3; }, seededUniformSource(1));
        EXPECT_EQ(result.stopReason, c.unendedText ? StopReason::callback : StopReason::endOfText) << c.name;
        EXPECT_EQ(result.tokens.size(), c.unendedText ? 3u : 0u) << c.name;
        EXPECT_EQ(result.text, c.unendedText ? c.unendedText : "") << c.name;
    }
}

TEST_F(Generation, SamplingIsRepeatableWithTheSameSeedAndThreadCount)
{
    GenerationParameters parameters;
    parameters.sampling = {0.8f, 0.9f, 1.15f, 8};
    auto limit = [](const auto &tokens) { return tokens.size() >= 12; };
    auto a = generate(*model, kPrompt, parameters, limit, seededUniformSource(9));
    auto b = generate(*Model::load(folder.path, {1}), kPrompt, parameters, limit, seededUniformSource(9));
    EXPECT_EQ(a.tokens, b.tokens);
}

TEST_F(Generation, OverlappingGenerationsRunOneAfterTheOther)
{
    auto limit = [](const auto &tokens) { return tokens.size() >= 6; };
    const auto alone = generate(*model, kPrompt, {}, limit, seededUniformSource(1)).tokens;
    std::vector<std::vector<TokenId>> results(3);
    std::vector<std::thread> threads;
    for (auto &result : results)
        threads.emplace_back([&] { result = generate(*model, kPrompt, {}, limit, seededUniformSource(1)).tokens; });
    for (auto &thread : threads)
        thread.join();
    for (const auto &result : results)
        EXPECT_EQ(result, alone);
}

TEST_F(Generation, APromptThatDoesNotFitIsAnError)
{
    GenerationParameters parameters;
    parameters.contextLimit = kPrompt.size();
    EXPECT_THROW(generate(*model, kPrompt, parameters, {}, seededUniformSource(1)), Error);
    EXPECT_THROW(generate(*model, std::vector<TokenId>(spec.maxPositions, 'a'), {}, {}, seededUniformSource(1)), Error);
    EXPECT_THROW(generate(*model, {}, {}, {}, seededUniformSource(1)), Error);

    // A prompt that fits ends when the context is full.
    parameters.contextLimit = kPrompt.size() + 3;
    auto result = generate(*model, kPrompt, parameters, {}, seededUniformSource(1));
    EXPECT_LE(result.tokens.size(), 4u);
    if (result.stopReason != StopReason::endOfText) {
        EXPECT_EQ(result.stopReason, StopReason::contextFull);
    }
}

TEST_F(Generation, ChatPromptUsesTheTemplate)
{
    auto ids = model->encodeChat({{"user", "hello world"}});
    EXPECT_EQ(model->tokenizer().decode(ids),
              "<|im_start|>system\nYou are a tiny test model.<|im_end|>\n<|im_start|>user\nhello world<|im_end|>\n"
              "<|im_start|>assistant\n");
    EXPECT_EQ(model->endOfTextTokens(), (std::vector<TokenId>{lmtest::kEndOfText, lmtest::kImEnd}));

    // Each message's share of the prompt, and the template's own tokens.
    const std::vector<ChatMessage> conversation = {{"user", "hello world"}, {"assistant", "12 is the answer"}, {"user", "and?"}};
    const auto count = model->chatTemplate().countTokens(conversation, model->tokenizer());
    ASSERT_EQ(count.messages.size(), 3u);
    EXPECT_EQ(count.messages[0], model->tokenizer().encode("user\nhello world").size() + 3); // <|im_start|>, <|im_end|>, "\n"
    EXPECT_EQ(count.added, model->encodeChat({}).size()); // the default system message and the generation prompt
    EXPECT_EQ(count.messages[0] + count.messages[1] + count.messages[2] + count.added, model->encodeChat(conversation).size());
}

TEST(ModelLoading, ReadsTheRopeBaseAndTheChatTemplateOfOlderAndNewerSaves)
{
    const std::string fileTemplate = "{%- if messages[0]['role'] != 'system' %}{{- '<|im_start|>system\\nFrom the file.<|im_end|>\\n' }}"
                                     "{%- endif %}{%- if add_generation_prompt %}{{- '<|im_start|>assistant\\n' }}{%- endif %}";
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> save;
        float ropeTheta;
        const char *system;
    };
    const Case cases[] = {
        {"older save", [](auto &) {}, 10000.0f, "You are a tiny test model."},
        {"no rope base: the Qwen2 default", [](auto &p) { editJson(p / "config.json", [](auto &j) { j.erase("rope_theta"); }); },
         10000.0f, "You are a tiny test model."},
        {"rope base under rope_parameters",
         [](auto &p) {
             editJson(p / "config.json", [](auto &j) {
                 j.erase("rope_theta");
                 j["rope_parameters"] = {{"rope_type", "default"}, {"rope_theta", 1e6}};
             });
         },
         1e6f, "You are a tiny test model."},
        {"the same base in both places",
         [](auto &p) { editJson(p / "config.json", [](auto &j) { j["rope_parameters"] = {{"rope_theta", 10000}}; }); }, 10000.0f,
         "You are a tiny test model."},
        {"template in its own file",
         [&](auto &p) {
             editJson(p / "tokenizer_config.json", [](auto &j) { j.erase("chat_template"); });
             std::ofstream(p / "chat_template.jinja") << fileTemplate;
         },
         10000.0f, "From the file."},
        {"the file wins over the tokenizer configuration", [&](auto &p) { std::ofstream(p / "chat_template.jinja") << fileTemplate; },
         10000.0f, "From the file."},
    };
    for (const auto &c : cases) {
        TempFolder folder;
        lmtest::writeTinyModel(folder.path, {});
        c.save(folder.path);
        const auto model = Model::load(folder.path);
        EXPECT_EQ(model->config().ropeTheta, c.ropeTheta) << c.name;
        EXPECT_EQ(model->tokenizer().decode(model->encodeChat({{"user", "hi"}})),
                  std::string("<|im_start|>system\n") + c.system + "<|im_end|>\n<|im_start|>user\nhi<|im_end|>\n<|im_start|>assistant\n")
            << c.name;
    }
}

TEST(ModelLoading, BadFoldersGiveErrorsNamingTheProblem)
{
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> breakIt;
        const char *message;
    };
    auto truncate = [](const fs::path &file, double fraction) {
        fs::resize_file(file, std::uintmax_t(double(fs::file_size(file)) * fraction));
    };
    const Case cases[] = {
        {"another architecture", [](auto &p) { editJson(p / "config.json", [](auto &j) { j["model_type"] = "llama"; }); }, "llama"},
        {"8-bit", [](auto &p) { editJson(p / "config.json", [](auto &j) { j["quantization"]["bits"] = 8; }); }, "8-bit"},
        {"rope scaling", [](auto &p) { editJson(p / "config.json", [](auto &j) { j["rope_scaling"] = {{"type", "yarn"}}; }); }, "rope_scaling"},
        {"sliding window", [](auto &p) { editJson(p / "config.json", [](auto &j) { j["use_sliding_window"] = true; }); }, "use_sliding_window"},
        {"other activation", [](auto &p) { editJson(p / "config.json", [](auto &j) { j["hidden_act"] = "gelu"; }); }, "gelu"},
        {"missing layer", [](auto &p) { editJson(p / "config.json", [](auto &j) { j["num_hidden_layers"] = 3; }); }, "model.layers.2"},
        {"wrong width", [](auto &p) { editJson(p / "config.json", [](auto &j) { j["intermediate_size"] = 96; }); }, "mlp"},
        {"no size", [](auto &p) { editJson(p / "config.json", [](auto &j) { j.erase("hidden_size"); }); }, "hidden_size"},
        {"wrong type", [](auto &p) { editJson(p / "config.json", [](auto &j) { j["tie_word_embeddings"] = "yes"; }); }, "wrong type"},
        {"truncated weights", [&](auto &p) { truncate(p / "model.safetensors", 0.5); }, "model.safetensors"},
        {"cut header", [&](auto &p) { truncate(p / "model.safetensors", 0.0001); }, "model.safetensors"},
        {"no tokenizer", [](auto &p) { fs::remove(p / "tokenizer.json"); }, "tokenizer.json"},
        {"no weights", [](auto &p) { fs::remove(p / "model.safetensors"); }, ""},
        {"other template", [](auto &p) { editJson(p / "tokenizer_config.json", [](auto &j) { j["chat_template"] = "[INST]"; }); }, "ChatML"},
        {"config not json", [](auto &p) { std::ofstream(p / "config.json") << "{"; }, "config.json"},
        {"no chat template", [](auto &p) { editJson(p / "tokenizer_config.json", [](auto &j) { j.erase("chat_template"); }); },
         "neither in \"tokenizer_config.json\" nor in \"chat_template.jinja\""},
        {"rope parameters of another type",
         [](auto &p) { editJson(p / "config.json", [](auto &j) { j.erase("rope_theta"); j["rope_parameters"] = {{"rope_type", "yarn"}, {"rope_theta", 1e6}}; }); },
         "\"rope_parameters\" of the type \"yarn\" are not supported"},
        {"rope parameters without a base",
         [](auto &p) { editJson(p / "config.json", [](auto &j) { j.erase("rope_theta"); j["rope_parameters"] = {{"rope_type", "default"}}; }); },
         "\"rope_parameters\" gives no \"rope_theta\""},
        {"two rope bases",
         [](auto &p) { editJson(p / "config.json", [](auto &j) { j["rope_parameters"] = {{"rope_theta", 1e6}}; }); },
         "\"rope_theta\" and \"rope_parameters\" give different values"},
        // Files too large or nested too deep are refused before they are parsed (the
        // sparse ones take no disk), and so are sizes that would be allocated first.
        {"tokenizer nested too deep", [](auto &p) { std::ofstream(p / "tokenizer.json") << nested(1000000); },
         "\"tokenizer.json\" nests its arrays and objects deeper than any model file does"},
        {"tokenizer too large", [](auto &p) { fs::resize_file(p / "tokenizer.json", 1ull << 30); }, "tokenizer.json is too large"},
        {"config nested too deep", [](auto &p) { std::ofstream(p / "config.json") << nested(100000); }, "\"config.json\" nests"},
        {"config too large", [](auto &p) { fs::resize_file(p / "config.json", 100 << 20); }, "config.json is too large"},
        {"generation config nested too deep", [](auto &p) { std::ofstream(p / "generation_config.json") << nested(100000); },
         "\"generation_config.json\" nests"},
        {"tokenizer config nested too deep", [](auto &p) { std::ofstream(p / "tokenizer_config.json") << nested(100000); },
         "\"tokenizer_config.json\" nests"},
        {"chat template too large",
         [](auto &p) {
             std::ofstream(p / "chat_template.jinja") << "<|im_start|>";
             fs::resize_file(p / "chat_template.jinja", 100 << 20);
         },
         "chat_template.jinja is too large"},
        {"shard index nested too deep", [](auto &p) { std::ofstream(p / "model.safetensors.index.json") << nested(100000); },
         "model.safetensors.index.json nests"},
        {"a token id far past the vocabulary",
         [](auto &p) { editJson(p / "tokenizer.json", [](auto &j) { j["added_tokens"][0]["id"] = 16777215; }); },
         "token id 16777215 out of range (the vocabulary holds 300 tokens)"},
        {"bytes after the last tensor",
         [](auto &p) { fs::resize_file(p / "model.safetensors", fs::file_size(p / "model.safetensors") + (4ull << 30)); },
         "4294967296 bytes after the last tensor belong to no tensor"},
    };
    for (const auto &c : cases) {
        TempFolder folder;
        lmtest::TinyModelSpec spec;
        spec.format = lmtest::WeightFormat::q4;
        lmtest::writeTinyModel(folder.path, spec);
        c.breakIt(folder.path);
        try {
            Model::load(folder.path);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const Error &error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
        }
    }
}
