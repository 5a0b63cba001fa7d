#pragma once

#include <filesystem>

namespace whisper {

// Turns a Whisper checkpoint in the model hub's Transformers layout ("config.json",
// "model.safetensors" or shards with "model.safetensors.index.json", the tokenizer
// files, "preprocessor_config.json", "generation_config.json") into a variant folder
// (layout in Model.h). Tensors keep their stored type; the mel stage's window, DFT
// basis and filter bank are computed for the configured number of mel bins.
//
// The folder is built beside `destination` under a temporary name, loaded once as a
// check, then renamed into place, so a failure leaves nothing half-written. Throws
// whisper::Error naming the file (and tensor) at fault, or when `destination` exists.
void convertCheckpoint(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace whisper
