#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace engine {

// How a file's bytes are held in memory.
enum class Residency {
    // Mapped from the file: pages come in as they are first read, and the system may
    // drop them again under memory pressure. For files read once or in part.
    Mapped,
    // Read whole into private memory on 2 MiB pages where the system allows. For a
    // model's weights, which every step streams through: a 2 MiB page takes one
    // translation entry where 4 KiB pages take 512, and the hardware prefetchers run on
    // across what would be page boundaries. (On our virtual machines the 4 KiB mapping
    // also stalled a decoded token for 20-50 ms every few hundred milliseconds.)
    Resident,
};

// A whole file in read-only memory. Move-only; the memory lives as long as the object,
// and moving it keeps the address, so views into data() stay valid. The bytes may be
// read from any thread. If another program shortens a Mapped file while it is mapped,
// reading past the new end raises SIGBUS: model files are not to be edited in place
// while loaded.
class MappedFile {
public:
    // Throws engine::Error naming the file when it cannot be opened, is not a regular
    // file, or cannot be mapped or read. An empty file gives an empty mapping.
    explicit MappedFile(const std::filesystem::path& path, Residency residency = Residency::Mapped);
    ~MappedFile();

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::byte* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::span<const std::byte> bytes() const { return {m_data, m_size}; }
    const std::filesystem::path& path() const { return m_path; }

private:
    void unmap() noexcept;

    std::filesystem::path m_path;
    const std::byte* m_data = nullptr;
    std::size_t m_size = 0;
    // The whole mapping, which for a Resident file starts before data() to align it.
    void* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
};

} // namespace engine
