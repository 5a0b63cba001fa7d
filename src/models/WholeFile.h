#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QIODevice;

// Files the app writes are written whole or not at all. A full disk shows as a write that
// takes fewer bytes than it was given (not as an error), or only when the buffer is flushed;
// a file committed after either is cut, and replaces a good one.
namespace WholeFile {

enum class Access {
    UserOnly, // 0600: the user's meetings, transcripts and settings
    Default,  // as the umask says: a file the user exports to share
};

// Replaces the file at `path` by `bytes` atomically (a temporary file in the same folder,
// then a rename). On any failure (open, a short write, the flush, the commit) the old file
// stays as it was and the reason is given; nothing on success.
//
// A symbolic link at `path` is refused, never written through: in a folder that someone
// else can write to (a shared or synced workspace) a link planted there would make the app
// replace whatever file it points to. The rename replaces the name itself, so a link that
// appears after the check is replaced, not followed.
std::optional<QString> write(const QString &path, const QByteArray &bytes, Access access = Access::UserOnly);
// The same, written piece by piece: a large file need not be joined in memory first.
std::optional<QString> write(const QString &path, const QList<QByteArray> &pieces, Access access = Access::UserOnly);
// The same, with `count` pieces made one at a time, in order, by `piece`: a large file need
// never be held in memory at all. `beforeRename`, when given, has the last word right before
// the rename, given the descriptor of the new file, written whole: a reason from it leaves
// the old file as it was and is the write's failure.
std::optional<QString> write(const QString &path, qsizetype count, const std::function<QByteArray(qsizetype)> &piece,
                             Access access = Access::UserOnly,
                             const std::function<std::optional<QString>(int handle)> &beforeRename = {});

// Writes all of `bytes` to an open device and flushes it when it is a file; false when any
// of it did not reach the file, with the reason in the device's errorString().
bool writeAll(QIODevice &device, const QByteArray &bytes);

// Whether `path` itself is a symbolic link (dangling or not).
bool isLink(const QString &path);

// The reason given when a write is refused because `path` is a link.
QString linkRefusal(const QString &path);

} // namespace WholeFile
