/*
 * Brings a whole file into read-only memory. A Mapped file is mapped from the file itself; a
 * Resident file is read into an anonymous mapping whose used part starts on a 2 MiB boundary. The
 * constructor closes the descriptor on every path, success or failure. m_mapping records the
 * region to unmap, which for a Resident file starts before m_data. Moves hand the pointers over
 * and leave the source empty, so a region is unmapped by one object only.
 */
#include "MappedFile.h"

#include "Error.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace engine {

namespace {

Error fileError(const std::filesystem::path& path, const char* what, int error)
{
    return Error("cannot " + std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Reads `size` bytes of `fd` into `out`; returns 0 or the error (EIO for a file that
// ended early, as when another program shortened it meanwhile).
int readWhole(int fd, std::byte* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // pread takes the offset explicitly, so the loop neither depends on nor moves the
        // descriptor's position.
        const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        // Zero bytes read before `size` is reached means the file ended early.
        if (got == 0)
            return EIO;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

} // namespace

MappedFile::MappedFile(const std::filesystem::path& path, Residency residency)
    : m_path(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(path, "open", errno);

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw fileError(path, "read", error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Error("cannot map " + path.string() + ": not a regular file");
    }

    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap rejects a length of zero, so an empty file takes neither branch and every member stays
    // empty.
    if (size > 0 && residency == Residency::Mapped) {
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw fileError(path, "map", error);
        }
        m_mapping = address;
        m_mappingSize = size;
        m_data = static_cast<const std::byte*>(address);
    } else if (size > 0) {
        // One huge page more than the file, so that the bytes can start on a huge page.
        const std::size_t mappingSize = size + kHugePage;
        // The anonymous memory starts zeroed and stays writable until the read has filled it.
        // MAP_NORESERVE asks the system not to reserve swap for the whole region, padding
        // included.
        void* mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw fileError(path, "map", error);
        }
        // Rounds up to the next 2 MiB boundary. A mapping that starts 4 KiB past a boundary skips
        // 2 MiB minus 4 KiB, and the extra huge page still leaves room for all `size` bytes.
        auto* start = reinterpret_cast<std::byte*>((reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) / kHugePage * kHugePage);
        ::madvise(start, size, MADV_HUGEPAGE); // advice only: without it the bytes stay on small pages
        const int error = readWhole(fd, start, size);
        // mprotect runs only after a full read. So `reported` is the read error when there is one,
        // and mprotect's errno otherwise.
        if (error != 0 || ::mprotect(mapping, mappingSize, PROT_READ) != 0) {
            const int reported = error != 0 ? error : errno;
            ::munmap(mapping, mappingSize);
            ::close(fd);
            throw fileError(path, "read", reported);
        }
        m_mapping = mapping;
        m_mappingSize = mappingSize;
        m_data = start;
    }
    m_size = size;
    // The memory keeps the file's bytes; the descriptor is no longer needed.
    ::close(fd);
}

MappedFile::~MappedFile()
{
    unmap();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_mappingSize(std::exchange(other.m_mappingSize, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        // The self-check matters here: unmapping first would free the very region that is about to
        // be taken over.
        unmap();
        m_path = std::move(other.m_path);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mappingSize = std::exchange(other.m_mappingSize, 0);
    }
    return *this;
}

void MappedFile::unmap() noexcept
{
    // The whole mapping is released, not only the span behind data(), so a Resident file's
    // alignment padding goes with it.
    if (m_mapping)
        ::munmap(m_mapping, m_mappingSize);
    m_mapping = nullptr;
    m_mappingSize = 0;
    m_data = nullptr;
    m_size = 0;
}

} // namespace engine
