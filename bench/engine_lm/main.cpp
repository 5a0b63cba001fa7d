// Speed and memory of the language-model runtime. Writes a model with random weights
// and the exact shapes of Qwen2.5-1.5B-Instruct in MLX 4-bit (group size 64, tied
// embeddings) into a temporary folder, then reports in one run: prefill tokens/s for a
// 1,000-token prompt in steps of 512 (the median of three prompts), decode tokens/s and
// its fraction of the bandwidth limit (the bytes a decoded token must read — every
// weight of the layers and the output head, the cached keys and values of its
// position, the norms, biases and its embedding row — times tokens/s, over the machine's
// read bandwidth with all threads, measured just before each pass of decoding on a
// buffer kept for all passes: the median of eleven such pairs, as a shared machine's
// speed drifts and our virtual machines stall every half second or so for tens of
// milliseconds; passes of eight tokens leave most passes clear of a stall, and the
// summary gives the figures over all passes too), the peak memory with the context
// filled to 4,096 tokens, and the quantized kernels by themselves at every
// kernel level (Google Benchmark; --benchmark_filter=none skips them). The last line
// is a key=value summary. Goals: decode at least 0.85 of the bandwidth limit, prefill
// at least 450 tokens/s, peak memory at most 1.1 GB. Each decode pass also prints its
// slowest token.
//
//     bench_engine_lm [--busy N] [google benchmark flags]
// With --busy N it measures decoding only, quiet and beside N threads that keep
// processors busy, in alternating passes, and prints the busy rate as a fraction of the
// quiet one (goal: at least 0.4 with 4 of 8 processors busy).

#include "BenchCommon.h"
#include "Model.h"
#include "QuantizedMatmul.h"
#include "Session.h"
#include "TinyModel.h"

#include "common/Half.h"
#include "common/SafetensorsWriter.h"
#include "common/ThreadPool.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Qwen2.5-1.5B-Instruct's shapes ("config.json" of the model).
constexpr std::size_t kHidden = 1536;
constexpr std::size_t kIntermediate = 8960;
constexpr std::size_t kLayers = 28;
constexpr std::size_t kHeads = 12;
constexpr std::size_t kKvHeads = 2;
constexpr std::size_t kHeadDim = kHidden / kHeads;
constexpr std::size_t kVocab = 151936;
constexpr std::size_t kGroup = 64;
constexpr std::size_t kContext = 4096;
constexpr std::size_t kPromptTokens = 1000;
constexpr std::size_t kPrefillStep = 512;
constexpr std::size_t kDecodeTokens = 8; // per pass
constexpr std::size_t kDecodePasses = 11;
constexpr std::size_t kPrefillPasses = 3;

// Random 4-bit weights with small scales, so activations stay finite through the layers.
class RandomModelWriter {
public:
    explicit RandomModelWriter(std::uint64_t seed) : m_random(seed) {}

    void quantized(const std::string &prefix, std::size_t rows, std::size_t cols)
    {
        auto &words = m_words.emplace_back(rows * cols / 8);
        for (auto &word : words)
            word = static_cast<std::uint32_t>(m_random());
        auto &scales = m_halves.emplace_back(rows * cols / kGroup, engine::f32ToF16(0.002f));
        auto &biases = m_halves.emplace_back(rows * cols / kGroup, engine::f32ToF16(-0.015f));
        m_writer.add(prefix + ".weight", engine::DType::U32, {rows, cols / 8}, std::as_bytes(std::span(words)));
        m_writer.add(prefix + ".scales", engine::DType::F16, {rows, cols / kGroup}, std::as_bytes(std::span(scales)));
        m_writer.add(prefix + ".biases", engine::DType::F16, {rows, cols / kGroup}, std::as_bytes(std::span(biases)));
    }

    void vector(const std::string &name, std::size_t size, float value)
    {
        auto &values = m_halves.emplace_back(size, engine::f32ToF16(value));
        m_writer.add(name, engine::DType::F16, {size}, std::as_bytes(std::span(values)));
    }

    void write(const fs::path &file) const { m_writer.write(file); }

private:
    std::mt19937_64 m_random;
    std::deque<std::vector<std::uint32_t>> m_words;
    std::deque<std::vector<std::uint16_t>> m_halves;
    engine::SafetensorsWriter m_writer;
};

void writeModel(const fs::path &folder)
{
    fs::create_directories(folder);
    nlohmann::json config = {
        {"model_type", "qwen2"},          {"hidden_size", kHidden},       {"intermediate_size", kIntermediate},
        {"num_hidden_layers", kLayers},   {"num_attention_heads", kHeads}, {"num_key_value_heads", kKvHeads},
        {"vocab_size", kVocab},           {"max_position_embeddings", 32768}, {"rms_norm_eps", 1e-6},
        {"rope_theta", 1000000.0},        {"tie_word_embeddings", true},   {"eos_token_id", lmtest::kEndOfText},
        {"quantization", {{"group_size", kGroup}, {"bits", 4}}},
    };
    std::ofstream(folder / "config.json") << config.dump();
    std::ofstream(folder / "tokenizer.json") << lmtest::tinyTokenizerJson();
    std::ofstream(folder / "tokenizer_config.json") << lmtest::tinyTokenizerConfigJson();

    RandomModelWriter writer(42);
    writer.quantized("model.embed_tokens", kVocab, kHidden);
    for (std::size_t l = 0; l < kLayers; ++l) {
        const std::string p = "model.layers." + std::to_string(l);
        writer.vector(p + ".input_layernorm.weight", kHidden, 1.0f);
        writer.vector(p + ".post_attention_layernorm.weight", kHidden, 1.0f);
        writer.quantized(p + ".self_attn.q_proj", kHeads * kHeadDim, kHidden);
        writer.vector(p + ".self_attn.q_proj.bias", kHeads * kHeadDim, 0.0f);
        writer.quantized(p + ".self_attn.k_proj", kKvHeads * kHeadDim, kHidden);
        writer.vector(p + ".self_attn.k_proj.bias", kKvHeads * kHeadDim, 0.0f);
        writer.quantized(p + ".self_attn.v_proj", kKvHeads * kHeadDim, kHidden);
        writer.vector(p + ".self_attn.v_proj.bias", kKvHeads * kHeadDim, 0.0f);
        writer.quantized(p + ".self_attn.o_proj", kHidden, kHeads * kHeadDim);
        writer.quantized(p + ".mlp.gate_proj", kIntermediate, kHidden);
        writer.quantized(p + ".mlp.up_proj", kIntermediate, kHidden);
        writer.quantized(p + ".mlp.down_proj", kHidden, kIntermediate);
    }
    writer.vector("model.norm.weight", kHidden, 1.0f);
    writer.write(folder / "model.safetensors");
}

// Bytes of weights (packed values, scales, biases) one decoded token reads: every layer
// and the output head, quantized; the norms and biases in float; the embedding lookup
// reads one row only.
double weightBytesPerToken(const lm::Model &model)
{
    auto bytes = [](const lm::QuantizedMatrix &q) {
        return double(q.rows * q.cols / 2 + 2 * q.rows * (q.cols / q.groupSize) * engine::dtypeSize(q.scaleType));
    };
    auto linearBytes = [&](const lm::Linear &linear) {
        return bytes(std::get<lm::QuantizedMatrix>(linear.weight)) + double(linear.bias.size() * sizeof(float));
    };
    const auto &embedding = std::get<lm::QuantizedMatrix>(model.embedding().weight);
    double total = linearBytes(model.outputHead()) + bytes(embedding) / double(embedding.rows)
        + double(model.finalNorm().size() * sizeof(float));
    for (const auto &layer : model.layers()) {
        for (const lm::Linear *linear : {&layer.q, &layer.k, &layer.v, &layer.o, &layer.gate, &layer.up, &layer.down})
            total += linearBytes(*linear);
        total += double((layer.inputNorm.size() + layer.postAttentionNorm.size()) * sizeof(float));
    }
    return total;
}

// Bytes of the key-value cache (f16) that attention reads for a token at `position`:
// the keys and values of it and every position before, in every layer.
double cacheBytesPerToken(const lm::Model &model, std::size_t position)
{
    const auto &c = model.config();
    return double(c.layerCount * c.kvHeadCount * 2 * (position + 1) * c.headDim * sizeof(std::uint16_t));
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

engine::ThreadPool &kernelPool()
{
    static engine::ThreadPool pool;
    return pool;
}

// One quantized product at a model shape: n input rows against a [rows, cols] matrix.
void quantizedBenchmark(benchmark::State &state, engine::KernelLevel level, std::size_t n, std::size_t rows,
                        std::size_t cols)
{
    std::mt19937 random(5);
    std::vector<std::uint32_t> words(rows * cols / 8);
    for (auto &word : words)
        word = random();
    std::vector<std::uint16_t> scales(rows * cols / kGroup, engine::f32ToF16(0.01f));
    std::vector<float> x(n * cols, 0.5f), y(n * rows);
    const lm::QuantizedMatrix matrix{reinterpret_cast<const std::byte *>(words.data()),
                                     reinterpret_cast<const std::byte *>(scales.data()),
                                     reinterpret_cast<const std::byte *>(scales.data()), engine::DType::F16, rows, cols, kGroup};
    for (auto _ : state) {
        lm::quantizedGemm(matrix, x.data(), n, y.data(), kernelPool(), level);
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["GFLOP/s"] = benchmark::Counter(double(2 * n * rows * cols) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["weight_GB/s"] = benchmark::Counter(double(rows * cols / 2) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void registerKernelBenchmarks()
{
    for (auto level : {engine::KernelLevel::Portable, engine::KernelLevel::Avx2, engine::KernelLevel::Avx512,
                       engine::KernelLevel::Avx512Vnni}) {
        const std::string name = engine::kernelLevelName(level);
        if (!engine::kernelLevelAvailable(level))
            continue;
        for (std::size_t n : {std::size_t(1), kPrefillStep}) {
            if (level == engine::KernelLevel::Portable && n > 1)
                continue; // minutes per iteration, and no machine of ours runs it
            const std::string suffix = "/n" + std::to_string(n) + "/" + name;
            benchmark::RegisterBenchmark(("q4_8960x1536" + suffix).c_str(), quantizedBenchmark, level, n, kIntermediate, kHidden)
                ->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("q4_1536x8960" + suffix).c_str(), quantizedBenchmark, level, n, kHidden, kIntermediate)
                ->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    unsigned busyThreads = 0;
    std::vector<char *> args = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
            busyThreads = unsigned(std::atoi(argv[++i]));
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    std::printf("threads=%u kernels=%s\n", kernelPool().threadCount(), engine::kernelLevelName(engine::bestKernelLevel()));
    const fs::path folder = fs::temp_directory_path() / ("quorvella-bench-lm-" + std::to_string(::getpid()));
    writeModel(folder);
    auto model = lm::Model::load(folder);
    const double weightBytes = weightBytesPerToken(*model);

    std::mt19937 random(1);
    std::vector<lm::TokenId> prompt(kContext);
    for (auto &token : prompt)
        token = lm::TokenId(random() % lmtest::tinyTokenizerSize());

    auto prefill = [&](lm::Session &session) {
        for (std::size_t begin = 0; begin < kPromptTokens; begin += kPrefillStep)
            session.forward(std::span(prompt).subspan(begin, std::min(kPrefillStep, kPromptTokens - begin)));
    };
    if (busyThreads > 0) {
        lm::Session session(*model, kContext);
        prefill(session);
        const auto comparison = bench::compareUnderLoad(busyThreads, 7, 16, [&] {
            session.forward(std::span(prompt).subspan(session.position(), 1));
        });
        model.reset();
        fs::remove_all(folder);
        std::printf("busy_threads=%u quiet_decode_tps=%.1f busy_decode_tps=%.1f busy_fraction=%.2f\n", busyThreads,
                    comparison.quietMedian(), comparison.busyMedian(), comparison.fraction());
        benchmark::Shutdown();
        return 0;
    }

    std::vector<double> prefillRates;
    for (std::size_t pass = 0; pass < kPrefillPasses; ++pass) {
        lm::Session session(*model, kContext);
        const auto start = std::chrono::steady_clock::now();
        prefill(session);
        prefillRates.push_back(double(kPromptTokens) / secondsSince(start));
    }
    std::sort(prefillRates.begin(), prefillRates.end());
    const double prefillTps = prefillRates[prefillRates.size() / 2];

    // Decoding continues one prompt; each pass follows its own bandwidth measurement.
    lm::Session session(*model, kContext);
    prefill(session);
    std::optional<bench::ReadBandwidthProbe> probe(std::in_place, kernelPool()); // before the warm-up: it faults in 1 GiB
    session.forward(std::span(prompt).subspan(session.position(), 1)); // warm-up
    struct DecodePass {
        double bandwidth; // GB/s, measured just before
        double tokensPerSecond;
        double fraction; // of the bandwidth limit
        double bytes;    // read by its tokens
        double seconds;
    };
    std::vector<DecodePass> passes;
    for (std::size_t pass = 0; pass < kDecodePasses; ++pass) {
        const double bandwidth = probe->measureGBps();
        double bytes = 0.0; // that the pass's tokens must read
        double slowest = 0.0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kDecodeTokens; ++i) {
            bytes += weightBytes + cacheBytesPerToken(*model, session.position());
            const auto tokenStart = std::chrono::steady_clock::now();
            session.forward(std::span(prompt).subspan(session.position(), 1));
            slowest = std::max(slowest, secondsSince(tokenStart));
        }
        const double seconds = secondsSince(start);
        passes.push_back({bandwidth, double(kDecodeTokens) / seconds, bytes / seconds / (bandwidth * 1e9), bytes, seconds});
        std::printf("decode pass %zu: read_bandwidth_gbps=%.1f decode_tps=%.1f fraction=%.2f slowest_token_ms=%.1f\n", pass + 1,
                    bandwidth, passes.back().tokensPerSecond, passes.back().fraction, slowest * 1e3);
    }
    probe.reset();
    ::malloc_trim(0);
    bench::resetPeakRss(); // the bandwidth buffer is no part of the model's memory
    // All passes together: their tokens over their time, against their mean bandwidth.
    double allBytes = 0, allSeconds = 0, bandwidthSum = 0;
    for (const DecodePass &pass : passes) {
        allBytes += pass.bytes;
        allSeconds += pass.seconds;
        bandwidthSum += pass.bandwidth;
    }
    const double allTps = double(kDecodePasses * kDecodeTokens) / allSeconds;
    const double allFraction = allBytes / allSeconds / (bandwidthSum / double(kDecodePasses) * 1e9);
    std::sort(passes.begin(), passes.end(), [](const auto &a, const auto &b) { return a.fraction < b.fraction; });
    const DecodePass decode = passes[passes.size() / 2];

    // Fill the context to its end so that the peak memory includes the whole cache.
    for (std::size_t begin = session.position(); begin < kContext; begin += kPrefillStep)
        session.forward(std::span(prompt).subspan(begin, std::min(kPrefillStep, kContext - begin)));
    const double peakRss = bench::peakRssMb();

    // The cache a token of the passes read on average, for the summary.
    const double cacheBytes = cacheBytesPerToken(*model, kPromptTokens + 1 + kDecodePasses * kDecodeTokens / 2);
    model.reset();
    fs::remove_all(folder);

    // The kernels by themselves, after the model run so that their buffers stay out of its peak.
    registerKernelBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("weight_mb_per_token=%.0f cache_mb_per_token=%.0f prefill_tokens=%zu decode_tokens=%zux%zu context=%zu\n",
                weightBytes / (1 << 20), cacheBytes / (1 << 20),
                kPromptTokens, kDecodePasses, kDecodeTokens, kContext);
    std::printf("read_bandwidth_gbps=%.1f decode_tps=%.1f decode_bandwidth_fraction=%.2f decode_tps_all_passes=%.1f "
                "decode_bandwidth_fraction_all_passes=%.2f prefill_tps=%.1f peak_rss_mb=%.0f\n",
                decode.bandwidth, decode.tokensPerSecond, decode.fraction, allTps, allFraction, prefillTps, peakRss);
    benchmark::Shutdown();
    return 0;
}
