#pragma once

#include "DType.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace engine {

// Builds a safetensors file (format in Safetensors.h) from named tensors and string
// metadata. The header is padded with spaces so that the data area starts on an
// 8-byte boundary, and the tensors follow back to back, those with the largest
// elements first (in the order added otherwise): every tensor of a mapped file is then
// aligned to its element size.
// Not thread-safe; use one writer per file.
class SafetensorsWriter {
public:
    // Adds a tensor. `data` is not copied: it must stay valid until write() returns.
    // Throws engine::Error when the name is empty, taken or "__metadata__", or when
    // data.size() is not shape x element size.
    void add(std::string name, DType dtype, std::vector<std::size_t> shape, std::span<const std::byte> data);
    void setMetadata(std::string key, std::string value);

    // Writes the file atomically: a temporary file in the same folder, flushed to
    // disk, then renamed over `path`, so a crash never leaves half a file. Throws
    // engine::Error naming the file when any step fails.
    void write(const std::filesystem::path& path) const;

private:
    struct Entry {
        std::string name;
        DType dtype;
        std::vector<std::size_t> shape;
        std::span<const std::byte> data;
    };
    std::vector<Entry> m_entries;
    std::map<std::string, std::string> m_metadata;
};

// Writes `parts` one after the other into `path` atomically, as SafetensorsWriter
// does. Throws engine::Error naming the file on failure.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::span<const std::byte>> parts);

} // namespace engine
