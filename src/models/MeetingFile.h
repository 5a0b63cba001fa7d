#pragma once

#include "Records.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Which version of a file is on disk: a file replaced or rewritten by anyone has another.
// The change time is part of it, since a program may set the modification time back.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileStamp of(const QString &path);
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// Three-way merge by meeting id. `baseIds`: the meetings the file held when it was last read
// or written; `mine`: the store's list, in which `changed` names the meetings added or changed
// since; `theirs`: what the file holds now (`complete` false when it could not be read whole,
// so that a meeting missing from it is no deletion). A meeting added elsewhere goes to the
// front; one deleted here stays deleted; one changed here wins over the file's.
QList<Meeting> mergeMeetings(const QSet<QUuid> &baseIds, const QList<Meeting> &mine, const QSet<QUuid> &changed,
                             const QList<Meeting> &theirs, bool complete);

// "meetings.json" of one workspace folder, as the store's writer sees it: what the file held
// when it was last read or written, the file's stamp then, and where each of those meetings'
// record stands in the version of the file it was read from, held open. A write re-reads the
// file only when its stamp changed, and encodes only the meetings changed here; the rest of
// the file is copied from those records. The meetings' transcripts are left in the version of
// the file they were read from, and read from there when they are needed.
//
// A file that cannot be read whole is never written over: a copy is kept beside it (or, when
// it cannot even be copied, it is moved aside before the write), and the meetings of it that
// can be read are taken in. Once its copy is kept it is read again only when it changes, and
// the next writes go through with what is held: a meeting whose transcript another program
// wrote over in place is written without it, and the user told.
//
// Not thread-safe: one thread at a time (the store's writer, or the store itself while its
// writer is idle).
class MeetingFile {
public:
    explicit MeetingFile(QString folder);

    QString folder() const { return m_folder; }
    QString path() const;
    // The lock a write of the workspace holds, in the user's runtime folder; empty when there
    // is no such folder of the user's alone, and then every write is refused.
    static QString lockPath(const QString &folder);
    static constexpr std::chrono::milliseconds lockWait{5000};

    struct Opened {
        QList<Meeting> meetings;
        bool damaged = false;            // the file exists but could not be read whole
        std::optional<QString> problem;  // for the user: what is wrong with it and where it was kept
    };
    // Reads the file as the store opens the workspace.
    Opened open();

    struct Synced {
        // The merged list, when it differs from the list handed in: what other programs
        // wrote was taken in.
        std::optional<QList<Meeting>> meetings;
        bool wrote = false;              // the file now holds the merged list
        bool writeFailed = false;
        QSet<QUuid> unwritten;           // of a failed write: the meetings the file lacks or holds otherwise
        // For the user: a failure, a damaged file set aside, or transcripts lost to it.
        std::optional<QString> message;
        // Of a write: where the meetings' transcripts stand in the file as written, to be read
        // from there from now on, so that the version of the file it replaced can go.
        QHash<QUuid, CompactText> transcripts;
    };
    // Takes in what other programs wrote since the file was last read or written (read only
    // when its stamp changed) and, with `write`, writes the merged list under the lock.
    Synced sync(const QList<Meeting> &mine, const QSet<QUuid> &changed, bool write);
    // For tests: runs on the writing thread right before a write's last look at the file, where
    // another program's write would otherwise be lost.
    static inline std::function<void()> beforeLastLook;

    // Makes this folder the workspace of `mine`, the list of the folder before: the meetings
    // of this folder's file win, the others are added, all sorted newest first, and written.
    Synced adopt(const QList<Meeting> &mine);

private:
    enum class State { Loaded, Missing, Damaged };
    // Where a record stands in a version of the file, and its transcript's JSON string in it
    // (-1 when the record is not laid out plainly enough to tell).
    struct Span {
        std::shared_ptr<const FileVersion> version; // none when it could not be held
        qint64 offset = 0;
        qint64 size = 0;
        qint64 transcriptAt = -1;
        qint64 transcriptSize = 0;
    };
    struct Contents {
        State state = State::Missing;
        QList<Meeting> meetings;         // of a damaged file: the records that could be read
        QList<Span> records;             // where each meeting's record stands in the file, when known
        QString problem;                 // of a damaged file: what is wrong with it
        qsizetype unreadableRecords = 0; // of a damaged file that is a list: the records left out
        FileStamp stamp;
    };

    Contents read() const;
    // A file another program is still writing reads as damaged: such a file is read again
    // once it has stood still for `settleTime`, and only then taken as damaged.
    Contents readSettled() const;
    static constexpr std::chrono::milliseconds settleTime{500};
    // The records of the meetings read become those copied by the next write. A damaged
    // file's replace only those of its own meetings: the others are still copied from the
    // version they were read from.
    void takeRecords(const Contents &contents);
    // The meetings the file holds become the base, with their records.
    void takeAsBase(Contents &contents);
    std::optional<QString> copyDamagedFile() const;
    QString damagedFileMessage(const Contents &contents, const std::optional<QString> &aside) const;
    // Keeps a copy of a damaged file and tells it once. With the copy kept the file counts as
    // read: it is not read again until it changes.
    std::optional<QString> keepDamagedFile(const Contents &contents);
    std::optional<QString> tellDamageOnce(const QString &message);
    // Writes `meetings` under a lock already held: records of meetings not in `changed` are
    // copied from the version they were read from, the others encoded; a meeting whose
    // transcript can no longer be read is written without it and put in `lost`. The failure's
    // reason, or nothing. Right before it replaces the file, the file must still be the one
    // `meetings` were merged with (`merged`): when someone else wrote it meanwhile, nothing is
    // written and `moved` is set. On success `transcripts` tells where the meetings'
    // transcripts now stand.
    std::optional<QString> write(const QList<Meeting> &meetings, const QSet<QUuid> &changed, const FileStamp &merged,
                                 bool &moved, QHash<QUuid, CompactText> &transcripts, QSet<QUuid> &lost);
    QString saveFailure(const QString &reason, const std::optional<QString> &notice) const;
    // For the user: `count` meetings written without the transcript another program destroyed.
    QString lostTranscripts(qsizetype count, const std::optional<QString> &notice) const;

    QString m_folder;
    QList<Meeting> m_base;
    QSet<QUuid> m_baseIds;
    // Where the records of the meetings of m_base stand in the versions of the file they were
    // read from: a write copies them from there while those versions are whole. Spans, not the
    // records themselves, so that a large library is not held twice.
    QHash<QUuid, Span> m_records;
    // The file as last read or written; a damaged file only once its copy is kept, so that
    // until then a write reads it again and keeps it.
    std::optional<FileStamp> m_stamp;
    QString m_lastDamage; // the damaged-file message told last, so it is told once
    QSet<QUuid> m_toldLost; // the meetings told to have lost their transcript
};
