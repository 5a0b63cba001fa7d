/*
 * Loads a Whisper variant folder into an immutable Model. The configuration and tokenizer come
 * first, because every tensor's expected shape is taken from the configuration; the mel tables,
 * encoder and decoder follow. Each tensor is looked up by name and checked for a float dtype and
 * its shape. Vectors are then copied to f32 through floats(), while matrices stay as WeightMatrix
 * views into the file through matrix(). For that reason the Model keeps the encoder and decoder
 * files open, while the mel file closes once its tables are copied.
 */
#include "Model.h"

#include "Error.h"

#include "common/Half.h"

#include <cstring>

namespace whisper {

namespace {

using engine::DType;
using engine::SafetensorsFile;
using engine::TensorView;

void expectFloatType(const TensorView& tensor)
{
    // Only these three dtypes pass, which lets floats() treat every case other than F32 and F16 as
    // BF16.
    if (tensor.dtype != DType::F32 && tensor.dtype != DType::F16 && tensor.dtype != DType::BF16)
        throw Error(tensor.file + ": tensor '" + tensor.name + "' has dtype " + std::string(engine::dtypeName(tensor.dtype))
                    + ", expected F32, F16 or BF16");
}

// The tensor's values widened to f32, after checking its type and shape.
std::vector<float> floats(const SafetensorsFile& file, const std::string& name, std::initializer_list<std::size_t> shape)
{
    const TensorView& tensor = file.tensor(name);
    expectFloatType(tensor);
    tensor.expectShape(shape);
    std::vector<float> values(tensor.elementCount());
    // Used only by the two 16-bit cases; for F32 the bytes are copied unchanged.
    const auto* half = reinterpret_cast<const std::uint16_t*>(tensor.data);
    switch (tensor.dtype) {
    case DType::F32:
        std::memcpy(values.data(), tensor.data, tensor.byteSize);
        break;
    case DType::F16:
        engine::convertF16ToF32(half, values.data(), values.size());
        break;
    default:
        engine::convertBf16ToF32(half, values.data(), values.size());
        break;
    }
    return values;
}

// A weight of rows × (cols · kernel) values, viewed as a matrix [rows, cols · kernel].
engine::WeightMatrix matrix(const SafetensorsFile& file, const std::string& name, std::size_t rows, std::size_t cols,
                            std::size_t kernel = 0)
{
    const TensorView& tensor = file.tensor(name);
    expectFloatType(tensor);
    // With a kernel the tensor is [rows, cols, kernel]. Each row's cols · kernel values then lie
    // together, with every input channel's taps adjacent, so conv1 with 80 mel bins is seen as [d,
    // 240]; max(kernel, 1) leaves a plain matrix at cols columns.
    if (kernel == 0)
        tensor.expectShape({rows, cols});
    else
        tensor.expectShape({rows, cols, kernel});
    return {tensor.dtype, tensor.data, rows, cols * std::max<std::size_t>(kernel, 1)};
}

Linear linear(const SafetensorsFile& file, const std::string& prefix, std::size_t out, std::size_t in, bool hasBias = true)
{
    // The bias stays empty when hasBias is false, as for the attention's key projection.
    Linear layer{matrix(file, prefix + ".weight", out, in), {}};
    if (hasBias)
        layer.bias = floats(file, prefix + ".bias", {out});
    return layer;
}

LayerNorm layerNorm(const SafetensorsFile& file, const std::string& prefix, std::size_t width)
{
    return {floats(file, prefix + ".weight", {width}), floats(file, prefix + ".bias", {width})};
}

Attention attention(const SafetensorsFile& file, const std::string& prefix, std::size_t width)
{
    // Only k_proj is read without a bias, so the file need not hold k_proj.bias.
    return {linear(file, prefix + ".q_proj", width, width), linear(file, prefix + ".k_proj", width, width, false),
            linear(file, prefix + ".v_proj", width, width), linear(file, prefix + ".out_proj", width, width)};
}

std::unique_ptr<SafetensorsFile> openWeights(const std::filesystem::path& folder, const char* name)
{
    const auto path = folder / name;
    // Checked first, so that a missing file is reported with its full path before the safetensors
    // reader opens it.
    if (!std::filesystem::is_regular_file(path))
        throw Error("The model folder lacks the weight file " + path.string() + ".");
    return std::make_unique<SafetensorsFile>(path, engine::Residency::Resident); // every step streams through it
}

} // namespace

std::shared_ptr<const Model> Model::load(const std::filesystem::path& folder)
{
    // Created with new rather than make_shared, because the constructor is private.
    std::shared_ptr<Model> model(new Model());
    model->m_config = ModelConfig::load(folder);
    const ModelConfig& config = model->m_config;
    model->m_tokenizer.emplace(Tokenizer::load(folder));

    const SpecialTokens& special = model->m_tokenizer->special();
    // The timestamp tokens timestampBegin .. timestampBegin + 1500 must all be ids below
    // vocabularySize. With 51865 tokens, timestampBegin may be at most 50364.
    if (special.timestampBegin + 1501 > config.vocabularySize)
        throw Error("The vocabulary of " + folder.string() + " does not fit the model's " + std::to_string(config.vocabularySize)
                    + " tokens and 1501 timestamps.");

    const auto d = static_cast<std::size_t>(config.width);
    const auto mels = static_cast<std::size_t>(config.melCount);
    {
        // The mel file lives only in this block: window and filters are copied to f32 before it
        // closes.
        const auto melFile = openWeights(folder, kMelWeightsFile);
        // dft_basis is read only to check its presence, dtype and shape; the values are discarded,
        // since compute uses m_fft.
        floats(*melFile, "dft_basis", {2, kFrequencyBins, kFftSize});
        model->m_features.emplace(floats(*melFile, "window", {kFftSize}),
                                  floats(*melFile, "mel_filters", {mels, kFrequencyBins}), config.melCount);
    }

    // Kept in the Model because the encoder's WeightMatrix views point into this file.
    model->m_encoderFile = openWeights(folder, kEncoderWeightsFile);
    const SafetensorsFile& enc = *model->m_encoderFile;
    EncoderWeights& encoder = model->m_encoder;
    encoder.conv1 = {matrix(enc, "conv1.weight", d, mels, 3), floats(enc, "conv1.bias", {d})};
    encoder.conv2 = {matrix(enc, "conv2.weight", d, d, 3), floats(enc, "conv2.bias", {d})};
    encoder.positions = floats(enc, "embed_positions.weight", {static_cast<std::size_t>(config.audioContext), d});
    const auto encoderFfn = static_cast<std::size_t>(config.encoderFfnWidth);
    for (int i = 0; i < config.encoderLayers; ++i) {
        const std::string p = "layers." + std::to_string(i);
        encoder.layers.push_back({layerNorm(enc, p + ".self_attn_layer_norm", d), attention(enc, p + ".self_attn", d),
                                  layerNorm(enc, p + ".final_layer_norm", d), linear(enc, p + ".fc1", encoderFfn, d),
                                  linear(enc, p + ".fc2", d, encoderFfn)});
    }
    encoder.finalNorm = layerNorm(enc, "layer_norm", d);

    model->m_decoderFile = openWeights(folder, kDecoderWeightsFile);
    const SafetensorsFile& dec = *model->m_decoderFile;
    DecoderWeights& decoder = model->m_decoder;
    decoder.tokenEmbedding = matrix(dec, "embed_tokens.weight", static_cast<std::size_t>(config.vocabularySize), d);
    decoder.positions = floats(dec, "embed_positions.weight", {static_cast<std::size_t>(config.textContext), d});
    const auto decoderFfn = static_cast<std::size_t>(config.decoderFfnWidth);
    for (int i = 0; i < config.decoderLayers; ++i) {
        const std::string p = "layers." + std::to_string(i);
        decoder.layers.push_back({layerNorm(dec, p + ".self_attn_layer_norm", d), attention(dec, p + ".self_attn", d),
                                  layerNorm(dec, p + ".encoder_attn_layer_norm", d), attention(dec, p + ".encoder_attn", d),
                                  layerNorm(dec, p + ".final_layer_norm", d), linear(dec, p + ".fc1", decoderFfn, d),
                                  linear(dec, p + ".fc2", d, decoderFfn)});
    }
    decoder.finalNorm = layerNorm(dec, "layer_norm", d);
    return model;
}

std::size_t Model::weightBytes() const
{
    std::size_t total = 0;
    // Only the encoder and decoder files count here; the mel file is already closed, and the f32
    // copies of vectors are not included.
    for (const auto* file : {m_encoderFile.get(), m_decoderFile.get()}) {
        for (const auto& [name, tensor] : file->tensors())
            total += tensor.byteSize;
    }
    return total;
}

} // namespace whisper
