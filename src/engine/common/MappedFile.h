#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace engine {

// A whole file mapped read-only into memory. Move-only; the mapping lives as long as
// the object, and moving it keeps the address, so views into data() stay valid.
// The bytes may be read from any thread. If another program shortens the file while
// it is mapped, reading past the new end raises SIGBUS: model files are not to be
// edited in place while loaded.
class MappedFile {
public:
    // Throws engine::Error naming the file when it cannot be opened, is not a
    // regular file, or cannot be mapped. An empty file gives an empty mapping.
    explicit MappedFile(const std::filesystem::path& path);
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
};

} // namespace engine
