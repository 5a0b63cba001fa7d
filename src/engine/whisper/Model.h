#pragma once

// A Whisper model loaded from its variant folder:
//
//   config.json                              sizes, in the Transformers layout's keys
//   generation_config.json                   optional; "is_multilingual", "max_initial_timestamp_index"
//   tokenizer.json, or vocab.json (+ added_tokens.json)   the vocabulary
//   MelSpectrogram.mlmodelc/weights/weight.bin   safetensors, F32: "window" [400],
//                                            "dft_basis" [2, 201, 400], "mel_filters" [mels, 201]
//   AudioEncoder.mlmodelc/weights/weight.bin     safetensors: the encoder's tensors
//   TextDecoder.mlmodelc/weights/weight.bin      safetensors: the decoder's tensors
//
// Encoder tensors (d = width, f = feed-forward width, m = mel bins), F32, F16 or BF16:
//   conv1.weight [d, m, 3], conv1.bias [d], conv2.weight [d, d, 3], conv2.bias [d],
//   embed_positions.weight [1500, d], layer_norm.{weight,bias} [d], and per layer i
//   layers.i.self_attn.{q,k,v,out}_proj.weight [d, d] with .bias [d] on q, v and out,
//   layers.i.self_attn_layer_norm.{weight,bias}, layers.i.fc1.weight [f, d],
//   layers.i.fc1.bias [f], layers.i.fc2.weight [d, f], layers.i.fc2.bias [d],
//   layers.i.final_layer_norm.{weight,bias}.
// Decoder tensors: embed_tokens.weight [vocab, d] (also the output projection),
//   embed_positions.weight [text context, d], layer_norm, and per layer the encoder's
//   names plus layers.i.encoder_attn.{q,k,v,out}_proj and layers.i.encoder_attn_layer_norm.
//
// Every tensor's name, dtype and shape is checked against the configuration; the
// safetensors reader checks offsets and sizes against the file. Matrices stay in the
// memory-mapped files; only vectors (biases, norms, positions) are widened to f32.

#include "MelSpectrogram.h"
#include "ModelConfig.h"
#include "Tokenizer.h"

#include "common/Kernels.h"
#include "common/Safetensors.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace whisper {

// The three weight files of a variant folder, relative to it.
inline constexpr const char* kMelWeightsFile = "MelSpectrogram.mlmodelc/weights/weight.bin";
inline constexpr const char* kEncoderWeightsFile = "AudioEncoder.mlmodelc/weights/weight.bin";
inline constexpr const char* kDecoderWeightsFile = "TextDecoder.mlmodelc/weights/weight.bin";

struct Linear {
    engine::WeightMatrix weight; // [out, in]
    std::vector<float> bias;     // [out], or empty
};

struct LayerNorm {
    std::vector<float> weight;
    std::vector<float> bias;
};

struct Attention {
    Linear query, key, value, out; // key has no bias
};

struct EncoderLayer {
    LayerNorm attentionNorm;
    Attention attention;
    LayerNorm mlpNorm;
    Linear fc1, fc2;
};

struct DecoderLayer {
    LayerNorm selfAttentionNorm;
    Attention selfAttention;
    LayerNorm crossAttentionNorm;
    Attention crossAttention;
    LayerNorm mlpNorm;
    Linear fc1, fc2;
};

struct EncoderWeights {
    Linear conv1;                 // weight seen as [d, m·3]
    Linear conv2;                 // weight seen as [d, d·3]
    std::vector<float> positions; // [1500 × d]
    std::vector<EncoderLayer> layers;
    LayerNorm finalNorm;
};

struct DecoderWeights {
    engine::WeightMatrix tokenEmbedding; // [vocab, d]
    std::vector<float> positions;        // [text context × d]
    std::vector<DecoderLayer> layers;
    LayerNorm finalNorm;
};

// Immutable after loading; share it between any number of Transcribers and threads.
class Model {
public:
    // Throws whisper::Error naming the file (and the tensor) when anything is missing,
    // malformed or does not fit the configuration.
    static std::shared_ptr<const Model> load(const std::filesystem::path& folder);

    const ModelConfig& config() const { return m_config; }
    const Tokenizer& tokenizer() const { return *m_tokenizer; }
    const MelSpectrogram& features() const { return *m_features; }
    const EncoderWeights& encoder() const { return m_encoder; }
    const DecoderWeights& decoder() const { return m_decoder; }
    // Bytes of the two weight files, for memory budgets.
    std::size_t weightBytes() const;

private:
    Model() = default;

    ModelConfig m_config;
    std::optional<Tokenizer> m_tokenizer;
    std::optional<MelSpectrogram> m_features;
    std::unique_ptr<engine::SafetensorsFile> m_encoderFile;
    std::unique_ptr<engine::SafetensorsFile> m_decoderFile;
    EncoderWeights m_encoder;
    DecoderWeights m_decoder;
};

} // namespace whisper
