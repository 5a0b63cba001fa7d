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

private:
    struct Stat {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 links = 0;
    };
    FileVersion(int handle, const Stat &opened) : m_handle(handle), m_opened(opened) {}
    static std::optional<Stat> statOf(int handle);

    int m_handle;
    Stat m_opened; // the file as it was when it was opened
};

// The text of a JSON string (given without its quotes) in UTF-8; nothing when it is not a
// valid JSON string of valid UTF-8, or holds a lone surrogate, which UTF-8 cannot.
std::optional<QByteArray> jsonStringUtf8(QByteArrayView quoted);
