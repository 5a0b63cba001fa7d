#pragma once

// Reading safetensors files.
//
// The format (one file):
//   bytes 0..7     N, the length of the header, unsigned 64-bit little-endian
//   bytes 8..8+N   the header: a JSON object (UTF-8, may be padded with spaces) mapping
//                  each tensor name to {"dtype": "F16", "shape": [rows, cols],
//                  "data_offsets": [begin, end]}, plus an optional "__metadata__"
//                  entry mapping strings to strings
//   bytes 8+N..    the data area; a tensor's bytes are [begin, end) counted from the
//                  start of the data area, row-major, little-endian
//
// A sharded model is several such files beside "model.safetensors.index.json", whose
// "weight_map" maps every tensor name to the file that holds it.
//
// Files are not trusted: the header length must lie inside the file and below a
// bound, the JSON must nest no deeper than model files do and be valid, every dtype
// known, shape x element size must equal end - begin (with overflow checks), and the
// tensors must cover the data area exactly, back to back with no gap, overlap or
// bytes after the last one (as the format's own reader requires). Every error is an
// engine::Error that names the file and, where there is one, the tensor.
//
// Tensors are views into the memory-mapped file, never copies. Other writers may
// leave a tensor's data unaligned to its element size (SafetensorsWriter does not),
// so code reads it with unaligned loads or memcpy (as the kernels do).

#include "DType.h"
#include "MappedFile.h"
#include "ModelJson.h"

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// One stored tensor: its type, shape and bytes inside a file's mapping. Valid as long
// as the SafetensorsFile (or SafetensorsModel) it came from.
struct TensorView {
    std::string name;
    std::string file; // the file it was read from, for error messages
    DType dtype = DType::F32;
    std::vector<std::size_t> shape;
    const std::byte* data = nullptr;
    std::size_t byteSize = 0;

    std::size_t elementCount() const { return byteSize / dtypeSize(dtype); }

    // Throws an Error naming the file and the tensor unless the tensor has exactly
    // this dtype and shape.
    void expect(DType expectedType, std::span<const std::size_t> expectedShape) const;
    void expect(DType expectedType, std::initializer_list<std::size_t> expectedShape) const
    {
        expect(expectedType, std::span(expectedShape.begin(), expectedShape.size()));
    }
    // The same check for the shape alone.
    void expectShape(std::span<const std::size_t> expectedShape) const;
    void expectShape(std::initializer_list<std::size_t> expectedShape) const
    {
        expectShape(std::span(expectedShape.begin(), expectedShape.size()));
    }
};

// The parsed table of one safetensors file.
struct SafetensorsTable {
    std::map<std::string, TensorView, std::less<>> tensors;
    std::map<std::string, std::string, std::less<>> metadata;
};

// Parses and checks the bytes of a whole safetensors file. The views point into
// `bytes`, which must outlive the table. `fileName` only serves error messages.
SafetensorsTable parseSafetensors(std::span<const std::byte> bytes, const std::string& fileName);

// One safetensors file, mapped and checked when constructed. Move-only (moving keeps
// the views valid); immutable afterwards, so any number of threads may read it at once.
class SafetensorsFile {
public:
    // Throws engine::Error naming the file (and the tensor) when it cannot be read or
    // is malformed. A Resident file is read into memory only after its header has
    // been checked.
    explicit SafetensorsFile(const std::filesystem::path& path, Residency residency = Residency::Mapped);

    const std::filesystem::path& path() const { return m_file.path(); }
    const std::map<std::string, TensorView, std::less<>>& tensors() const { return m_table.tensors; }
    const std::map<std::string, std::string, std::less<>>& metadata() const { return m_table.metadata; }

    // The tensor of this name, or null.
    const TensorView* find(std::string_view name) const;
    // The tensor of this name; throws "missing tensor <name> in <file>" when absent.
    const TensorView& tensor(std::string_view name) const;
    // The tensor of this name, checked for dtype and shape.
    const TensorView& tensor(std::string_view name, DType dtype, std::initializer_list<std::size_t> shape) const;

private:
    MappedFile m_file;
    SafetensorsTable m_table;
};

// A model's weights in a folder: the shards listed by "model.safetensors.index.json"
// when that file exists (each shard opened once), else every ".safetensors" file of
// the folder. A tensor name may appear only once. Movable (the views stay valid);
// immutable once constructed, so safe to read from many threads.
class SafetensorsModel {
public:
    // Throws engine::Error naming the file and the tensor when the index or a shard is
    // malformed, a shard is missing or lies outside the folder, or the index names a
    // tensor its shard lacks.
    explicit SafetensorsModel(const std::filesystem::path& folder, Residency residency = Residency::Mapped);

    // Every tensor of the model by name.
    const std::map<std::string, const TensorView*, std::less<>>& tensors() const { return m_tensors; }
    const std::vector<std::unique_ptr<SafetensorsFile>>& files() const { return m_files; }

    const TensorView* find(std::string_view name) const;
    // Throws "missing tensor <name> in <folder>" when absent.
    const TensorView& tensor(std::string_view name) const;
    const TensorView& tensor(std::string_view name, DType dtype, std::initializer_list<std::size_t> shape) const;

private:
    std::filesystem::path m_folder;
    std::vector<std::unique_ptr<SafetensorsFile>> m_files;
    std::map<std::string, const TensorView*, std::less<>> m_tensors;
};

} // namespace engine
