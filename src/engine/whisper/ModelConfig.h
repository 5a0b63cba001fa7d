#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace whisper {

// The sizes of one Whisper model, read from the model's "config.json" (the Transformers
// layout's key names). Every buffer and every tensor shape follows from these.
struct ModelConfig {
    int melCount = 80;           // "num_mel_bins": 80, or 128 from large-v3 on
    int width = 384;             // "d_model"
    int encoderLayers = 4;       // "encoder_layers"
    int encoderHeads = 6;        // "encoder_attention_heads"
    int encoderFfnWidth = 1536;  // "encoder_ffn_dim"
    int decoderLayers = 4;       // "decoder_layers"
    int decoderHeads = 6;        // "decoder_attention_heads"
    int decoderFfnWidth = 1536;  // "decoder_ffn_dim"
    int vocabularySize = 51865;  // "vocab_size"
    int audioContext = 1500;     // "max_source_positions": encoder positions of a 30-s window
    int textContext = 448;       // "max_target_positions"
    // "is_multilingual" of "generation_config.json" when that file has it; otherwise
    // the vocabulary size tells (English-only models have 51864 tokens, others more).
    bool multilingual = true;
    // "max_initial_timestamp_index" of "generation_config.json": a window opens at most
    // this many timestamp steps of 0.02 s in. 50 (one second, the reference decoder's
    // default) when the file does not say; none when it says null.
    std::optional<int> maxInitialTimestampIndex = 50;
    // "suppress_tokens" of "generation_config.json": tokens the reference decoding never
    // samples (non-speech symbols such as "♪", "[" or "--", and control tokens);
    // "begin_suppress_tokens": those it never samples first. Empty when the file does
    // not say.
    std::vector<int> suppressTokens;
    std::vector<int> beginSuppressTokens;

    // Reads "config.json" and, when present, "generation_config.json" of the folder.
    // Throws whisper::Error naming the file when one is malformed or "config.json" is
    // missing or gives sizes that no Whisper model has (non-positive, width not
    // divisible by the heads, a window that is not 3000 frames).
    static ModelConfig load(const std::filesystem::path& folder);
};

} // namespace whisper
