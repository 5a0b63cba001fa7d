#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

// One version of a file, held open: its bytes stay readable after another program (or the
// app itself) replaces the file, as a rename leaves the old version to whoever holds it open.
// Safe to read from any thread.
class FileVersion {
public:
    // The version open at `handle` (a descriptor of the caller's, which stays the caller's);
    // nothing when it cannot be held.
    static std::shared_ptr<const FileVersion> of(int handle);
    ~FileVersion();
    FileVersion(const FileVersion &) = delete;
    FileVersion &operator=(const FileVersion &) = delete;

    // The `size` bytes at `offset`; nothing when they cannot be read whole, or the file was
    // written over in place since it was opened (its bytes are no longer that version's).
    std::optional<QByteArray> read(qint64 offset, qint64 size) const;
    // The device and inode of the file: which file this version is.
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }

private:
    struct Stat;
    explicit FileVersion(int handle, const Stat &stat);
    static std::optional<Stat> statOf(int handle);

    int m_handle;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = 0;
    qint64 m_modifiedNs = 0;
    qint64 m_changedNs = 0;
    quint64 m_links = 0;
};

// The text of a JSON string (given without its quotes) in UTF-8; nothing when it is not a
// valid JSON string of valid UTF-8, or holds a lone surrogate, which UTF-8 cannot.
std::optional<QByteArray> jsonStringUtf8(QByteArrayView quoted);
