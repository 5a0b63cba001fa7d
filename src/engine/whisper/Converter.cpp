/*
 * Builds a model folder from a Whisper checkpoint. convertCheckpoint makes a staging folder beside
 * the destination and has convertInto fill it. convertInto loads the config, checks the
 * preprocessor settings against the engine's fixed audio constants, copies the listed
 * configuration files and writes the computed mel-stage tensors. It then splits the checkpoint's
 * tensors by name prefix into encoder and decoder safetensors files. The result is loaded once
 * with Model::load and then renamed into place, and a failure removes the staging folder.
 */
#include "Converter.h"

#include "Error.h"
#include "MelSpectrogram.h"
#include "Model.h"
#include "ModelConfig.h"

#include "common/ModelJson.h"
#include "common/Safetensors.h"
#include "common/SafetensorsWriter.h"

#include <nlohmann/json.hpp>

#include <random>
#include <system_error>

namespace whisper {

namespace {

namespace fs = std::filesystem;

// Files copied as they are: configuration and vocabulary.
constexpr const char* kCopiedFiles[] = {
    "config.json",        "generation_config.json", "preprocessor_config.json", "tokenizer.json",
    "tokenizer_config.json", "vocab.json",          "merges.txt",               "added_tokens.json",
    "special_tokens_map.json", "normalizer.json",
};

std::span<const std::byte> asBytes(const std::vector<float>& values)
{
    return std::as_bytes(std::span(values));
}

void checkPreprocessor(const fs::path& source, const ModelConfig& config)
{
    const fs::path file = source / "preprocessor_config.json";
    // A checkpoint without a preprocessor configuration is accepted, and the engine's constants
    // are then used unchecked.
    if (!fs::exists(file))
        return;
    const std::optional<std::string> text = engine::readModelFile(file, engine::kMaxSettingsFileBytes);
    if (!text)
        throw Error("Cannot read the preprocessor configuration " + file.string() + ".");
    engine::checkModelJson(*text, "The preprocessor configuration " + file.string(), engine::kMaxSettingsFileBytes);
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        throw Error("The preprocessor configuration " + file.string() + " is not valid JSON: " + e.what());
    }
    const auto expect = [&](const char* key, int value) {
        const auto it = json.find(key);
        // An absent key passes; a present one must be an integer equal to the engine's value, so
        // "n_fft": 400.0 is rejected because a parsed float is not number_integer.
        if (it != json.end() && (!it->is_number_integer() || it->get<long long>() != value))
            throw Error("The preprocessor configuration " + file.string() + " gives \"" + key + "\" a value this engine does not use (expected "
                        + std::to_string(value) + ").");
    };
    expect("feature_size", config.melCount);
    expect("sampling_rate", kSampleRate);
    expect("n_fft", kFftSize);
    expect("hop_length", kHopLength);
}

void writeMelStage(const fs::path& folder, int melCount)
{
    // These tensors are computed here, not read from the checkpoint, and are stored with shapes
    // window [n_fft], basis [2 × bins × n_fft] and filters [melCount × bins].
    const std::vector<float> window = hannWindow(kFftSize);
    const std::vector<float> basis = dftBasis();
    const std::vector<float> filters = melFilterBank(melCount);
    engine::SafetensorsWriter writer;
    writer.add("window", engine::DType::F32, {kFftSize}, asBytes(window));
    writer.add("dft_basis", engine::DType::F32, {2, kFrequencyBins, kFftSize}, asBytes(basis));
    writer.add("mel_filters", engine::DType::F32, {static_cast<std::size_t>(melCount), kFrequencyBins}, asBytes(filters));
    writer.write(folder / kMelWeightsFile);
}

void convertInto(const fs::path& source, const fs::path& folder)
{
    const ModelConfig config = ModelConfig::load(source);
    checkPreprocessor(source, config);
    const engine::SafetensorsModel weights(source);

    // The weight file names may include folders, which are created before any file is written into
    // them.
    for (const char* name : {kMelWeightsFile, kEncoderWeightsFile, kDecoderWeightsFile})
        fs::create_directories((folder / name).parent_path());
    for (const char* name : kCopiedFiles) {
        if (fs::exists(source / name))
            fs::copy_file(source / name, folder / name);
    }
    writeMelStage(folder, config.melCount);

    // Encoder and decoder tensors lose their "model.encoder." / "model.decoder." prefix;
    // the output projection is the token embedding and is not stored twice.
    engine::SafetensorsWriter encoder, decoder;
    for (const auto& [name, tensor] : weights.tensors()) {
        std::string_view rest = name;
        // The leading "model." is optional, and the 6 and 8 are the lengths of "model." and
        // "encoder."/"decoder."; e.g. "model.encoder.conv1.weight" becomes "conv1.weight" in the
        // encoder file.
        if (rest.starts_with("model."))
            rest.remove_prefix(6);
        engine::SafetensorsWriter* target = nullptr;
        if (rest.starts_with("encoder.")) {
            target = &encoder;
            rest.remove_prefix(8);
        } else if (rest.starts_with("decoder.")) {
            target = &decoder;
            rest.remove_prefix(8);
        } else if (rest == "proj_out.weight") {
            continue;
        } else {
            throw Error(tensor->file + ": tensor '" + name + "' belongs to neither the encoder nor the decoder.");
        }
        // The tensor keeps its stored dtype and shape; only its name changes.
        target->add(std::string(rest), tensor->dtype, tensor->shape, std::span(tensor->data, tensor->byteSize));
    }
    encoder.write(folder / kEncoderWeightsFile);
    decoder.write(folder / kDecoderWeightsFile);
}

} // namespace

void convertCheckpoint(const fs::path& source, const fs::path& destination)
{
    if (fs::exists(destination))
        throw Error("The model folder " + destination.string() + " exists already.");
    const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    fs::create_directories(parent);

    std::random_device seed;
    // A random suffix keeps two conversions to the same destination apart, e.g. "small" is built
    // as "small.converting-<number>" in the same parent folder.
    const fs::path staging = parent / (destination.filename().string() + ".converting-" + std::to_string(seed()));
    try {
        fs::create_directory(staging);
        convertInto(source, staging);
        Model::load(staging); // every name, type and shape checked before the folder appears
        // The staging folder shares the destination's parent, so a single rename puts the finished
        // folder in place.
        fs::rename(staging, destination);
    } catch (const fs::filesystem_error& e) {
        // Cleanup errors are ignored so they do not replace the failure being reported.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw Error(std::string("Could not write the model folder: ") + e.what());
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
}

} // namespace whisper
