#include "FileVersion.h"

#include <QThreadPool>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void appendUtf8(char *&out, char32_t code)
{
    if (code < 0x80) {
        *out++ = char(code);
    } else if (code < 0x800) {
        *out++ = char(0xC0 | (code >> 6));
        *out++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = char(0xE0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    } else {
        *out++ = char(0xF0 | (code >> 18));
        *out++ = char(0x80 | ((code >> 12) & 0x3F));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    }
}

// Closing the last handle of a replaced file has the system drop its cached pages and free its
// blocks: tens of milliseconds for a large workspace, so it is never done on the thread that
// let go of the version, which may be the window's. A thread of its own, so that no long work
// elsewhere keeps the old version's room on the disk taken.
struct OneThread : QThreadPool {
    OneThread() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(OneThread, closer)

} // namespace

std::optional<FileVersion::Stat> FileVersion::statOf(int handle)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return std::nullopt;
    return Stat{qint64(info.st_size),
                qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec,
                quint64(info.st_nlink)};
}

std::shared_ptr<const FileVersion> FileVersion::of(int handle)
{
    const int own = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    const std::optional<Stat> stat = statOf(own);
    if (!stat) {
        ::close(own);
        return nullptr;
    }
    return std::shared_ptr<const FileVersion>(new FileVersion(own, *stat));
}

FileVersion::~FileVersion()
{
    // A version still held as the program ends is closed where it is let go.
    if (closer.isDestroyed())
        ::close(m_handle);
    else
        closer->start([handle = m_handle] { ::close(handle); });
}

std::optional<QByteArray> FileVersion::read(qint64 offset, qint64 size) const
{
    // Another size or modification time is a write in place. So is another change time, which
    // no program can set back, unless the file's links changed with it: the file replaced by
    // a rename (or linked elsewhere) keeps its bytes.
    const std::optional<Stat> now = statOf(m_handle);
    if (!now || now->size != m_opened.size || now->modifiedNs != m_opened.modifiedNs
        || (now->changedNs != m_opened.changedNs && now->links == m_opened.links) || offset < 0 || size < 0
        || offset + size > m_opened.size)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_handle, bytes.data() + done, size_t(size - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return bytes;
}

std::optional<QByteArray> jsonStringUtf8(QByteArrayView quoted)
{
    // Never longer than its escaped form.
    QByteArray text(quoted.size(), Qt::Uninitialized);
    char *out = text.data();
    const char *p = quoted.data();
    const char *const end = p + quoted.size();
    const auto hex4 = [&]() -> int {
        if (end - p < 4)
            return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p++;
            if (c >= '0' && c <= '9')
                value = value * 16 + (c - '0');
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                value = value * 16 + ((c | 0x20) - 'a' + 10);
            else
                return -1;
        }
        return value;
    };
    while (p < end) {
        // The text up to the next escape is taken as it is, but for control characters,
        // which JSON text must escape.
        const auto *const escape = static_cast<const char *>(std::memchr(p, '\\', size_t(end - p)));
        const char *const plainEnd = escape ? escape : end;
        bool control = false;
        for (const char *c = p; c < plainEnd; ++c)
            control |= uchar(*c) < 0x20;
        if (control)
            return std::nullopt;
        std::memcpy(out, p, size_t(plainEnd - p));
        out += plainEnd - p;
        p = plainEnd;
        if (!escape)
            break;
        if (++p == end)
            return std::nullopt;
        switch (*p++) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '/': *out++ = '/'; break;
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
            int code = hex4();
            if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF))
                return std::nullopt;
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                    return std::nullopt;
                p += 2;
                const int low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    return std::nullopt;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, char32_t(code));
            break;
        }
        default:
            return std::nullopt;
        }
    }
    text.truncate(out - text.data());
    if (!QByteArrayView(text).isValidUtf8())
        return std::nullopt;
    return text;
}
