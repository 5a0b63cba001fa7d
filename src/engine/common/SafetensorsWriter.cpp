/*
 * Turns named tensors and string metadata into one safetensors file. add() checks each tensor's
 * name and byte count and keeps a view of its bytes, while setMetadata() collects strings. write()
 * orders the tensors, builds a JSON header with back-to-back offsets, pads it, and passes the
 * length, header and data to writeFileAtomically. That function fills a temporary file beside the
 * target, flushes it and renames it into place, removing the temporary on any failure.
 */
#include "SafetensorsWriter.h"

#include "Error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

Error writeError(const std::filesystem::path& path, const char* what, int error)
{
    return Error("cannot write " + path.string() + ": " + what + ": " + std::strerror(error));
}

// ::write may store fewer bytes than asked, so the loop resumes with the remainder until the span
// is empty; EINTR retries the same call.
void writeAll(int fd, std::span<const std::byte> bytes, const std::filesystem::path& path)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw writeError(path, "write", errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

} // namespace

void SafetensorsWriter::add(std::string name, DType dtype, std::vector<std::size_t> shape,
                            std::span<const std::byte> data)
{
    if (name.empty() || name == "__metadata__")
        throw Error("cannot store a tensor named '" + name + "'");
    for (const Entry& entry : m_entries) {
        if (entry.name == name)
            throw Error("tensor '" + name + "' added twice");
    }
    // The byte count starts at one element and is multiplied by each extent, e.g. F16 with shape
    // [3, 4] gives 2*3*4 = 24; an empty shape means a single element.
    std::size_t bytes = dtypeSize(dtype);
    bool overflow = false;
    for (std::size_t extent : shape)
        overflow |= __builtin_mul_overflow(bytes, extent, &bytes);
    if (overflow || bytes != data.size())
        throw Error("tensor '" + name + "': " + std::to_string(data.size()) + " bytes do not match its shape");
    m_entries.push_back({std::move(name), dtype, std::move(shape), data});
}

void SafetensorsWriter::setMetadata(std::string key, std::string value)
{
    m_metadata[std::move(key)] = std::move(value);
}

void SafetensorsWriter::write(const std::filesystem::path& path) const
{
    std::vector<const Entry*> order;
    for (const Entry& entry : m_entries)
        order.push_back(&entry);
    // Largest element size first, add order kept for ties: F32 tensors precede F16 ones, which
    // keeps each offset a multiple of its tensor's element size when those sizes are powers of
    // two.
    std::ranges::stable_sort(order, std::greater{}, [](const Entry* entry) { return dtypeSize(entry->dtype); });

    nlohmann::json header = nlohmann::json::object();
    if (!m_metadata.empty())
        header["__metadata__"] = m_metadata;
    std::size_t offset = 0;
    for (const Entry* entry : order) {
        header[entry->name] = {
            {"dtype", std::string(dtypeName(entry->dtype))},
            {"shape", entry->shape},
            {"data_offsets", {offset, offset + entry->data.size()}},
        };
        offset += entry->data.size();
    }

    std::string headerText = header.dump();
    // Pads the header to a multiple of 8, e.g. 101 bytes gets (8 - 5) % 8 = 3 spaces to make 104,
    // and 104 gets none.
    headerText.append((8 - headerText.size() % 8) % 8, ' ');
    std::byte length[8];
    for (std::size_t i = 0; i < 8; ++i)
        length[i] = static_cast<std::byte>((static_cast<std::uint64_t>(headerText.size()) >> (8 * i)) & 0xff);

    std::vector<std::span<const std::byte>> parts;
    parts.push_back(length);
    parts.push_back(std::as_bytes(std::span(headerText)));
    for (const Entry* entry : order)
        parts.push_back(entry->data);
    writeFileAtomically(path, parts);
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::span<const std::byte>> parts)
{
    // mkstemp replaces the X's with a unique suffix; the file sits in the target's folder so the
    // rename stays on one filesystem.
    std::string temporary = path.string() + ".partial-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw writeError(path, "create a temporary file", errno);
    try {
        // mkstemp makes the file private to its owner; model files are ordinary files.
        if (::fchmod(fd, 0644) != 0)
            throw writeError(path, "set permissions", errno);
        for (std::span<const std::byte> part : parts)
            writeAll(fd, part, path);
        // Flushing before the rename ensures the name never points at data not yet on disk.
        if (::fsync(fd) != 0)
            throw writeError(path, "flush", errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        // errno is saved first because unlink may overwrite it.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw writeError(path, "close", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw writeError(path, "rename", error);
    }
}

} // namespace engine
