#include "MeetingFile.h"

#include "AppError.h"
#include "FileVersion.h"
#include "Logging.h"
#include "PrivateFiles.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

const QString fileName = QStringLiteral("meetings.json");

// A name beside "meetings.json" that no file has yet.
QString newAsidePath(const QString &folder)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = QDir(folder).filePath(QStringLiteral("meetings.unreadable-%1.json").arg(stamp));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = QDir(folder).filePath(QStringLiteral("meetings.unreadable-%1-%2.json").arg(stamp).arg(n));
    return aside;
}

// The first meeting of each id, by id.
QHash<QUuid, const Meeting *> byId(const QList<Meeting> &meetings)
{
    QHash<QUuid, const Meeting *> index;
    for (const Meeting &meeting : meetings)
        if (!index.contains(meeting.id))
            index.insert(meeting.id, &meeting);
    return index;
}

QSet<QUuid> idsOf(const QList<Meeting> &meetings)
{
    QSet<QUuid> ids;
    ids.reserve(meetings.size());
    for (const Meeting &meeting : meetings)
        ids.insert(meeting.id);
    return ids;
}

// Takes the workspace's lock, waiting up to `wait` for another program's write. A lock that
// names this very process was left by a run that ended while it wrote and whose process id
// this run was given again (the first process of a sandbox has the same id at every start):
// writes never nest, so it is never this run's own. QLockFile would take it for a live
// program's, and every save would stand still and then fail until the lock looked old.
bool takeLock(QLockFile &lock, std::chrono::milliseconds wait)
{
    if (lock.tryLock(0))
        return true;
    qint64 holder = 0;
    QString host;
    // Another machine's program (a workspace on a shared folder) may have the same id.
    if (lock.error() == QLockFile::LockFailedError && lock.getLockInfo(&holder, &host, nullptr)
        && holder == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName())
        lock.removeStaleLockFile();
    return lock.tryLock(int(wait.count()));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Past the closing quote of the JSON string whose opening quote `p` follows; nullptr when
// the string does not end.
const char *pastString(const char *p, const char *end)
{
    for (;;) {
        // To a quote not escaped by an odd number of backslashes.
        const auto *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
        if (!quote)
            return nullptr;
        const char *escapes = quote;
        while (escapes > p && escapes[-1] == '\\')
            --escapes;
        p = quote + 1;
        if ((quote - escapes) % 2 == 0)
            return p;
    }
}

// Past the JSON value that starts at `p`, found by its brackets and quotes only; nullptr
// when it does not end.
const char *pastValue(const char *p, const char *end)
{
    int depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = pastString(p + 1, end);
            if (!p || depth == 0)
                return p;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return p;
            if (--depth == 0)
                return p + 1;
        } else if (depth == 0 && (c == ',' || isBlank(c))) {
            return p;
        }
        ++p;
    }
    return depth == 0 ? p : nullptr;
}

// The record's own "transcript" string, quotes included, found without parsing the rest;
// nothing when the record is not laid out plainly as an object with one such string.
std::optional<QByteArrayView> transcriptString(QByteArrayView record)
{
    const char *p = record.data();
    const char *const end = p + record.size();
    const auto skipBlanks = [&] {
        while (p < end && isBlank(*p))
            ++p;
    };
    skipBlanks();
    if (p == end || *p != '{')
        return std::nullopt;
    ++p;
    std::optional<QByteArrayView> found;
    for (;;) {
        skipBlanks();
        if (p == end || *p != '"')
            return std::nullopt;
        const char *const keyStart = p + 1;
        p = pastString(keyStart, end);
        if (!p)
            return std::nullopt;
        const QByteArrayView key(keyStart, p - 1 - keyStart);
        if (key.contains('\\'))
            return std::nullopt;
        skipBlanks();
        if (p == end || *p != ':')
            return std::nullopt;
        ++p;
        skipBlanks();
        const char *const value = p;
        p = pastValue(p, end);
        if (!p || p == value)
            return std::nullopt;
        if (key == "transcript") {
            if (found || *value != '"')
                return std::nullopt;
            found = QByteArrayView(value, p - value);
        }
        skipBlanks();
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        if (p == end || *p != '}')
            return std::nullopt;
        return found;
    }
}

struct Decoded {
    std::optional<Meeting> meeting;
    QString problem;
    bool notJson = false;
    // Where the record's transcript string stands in it, when the meeting is to read it from
    // the file; -1 when the meeting holds it.
    qint64 transcriptAt = -1;
    qint64 transcriptSize = 0;
};

Decoded decodeWhole(QByteArrayView record)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(record.data(), record.size()), &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt, {}, true};
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("is not an object"), false};
    try {
        return {Meeting::fromJson(document.object()), {}, false};
    } catch (const AppError &failure) {
        return {std::nullopt, failure.message(), false};
    }
}

// A meeting's transcript is most of its record: it is checked here but read from the file
// only when it is needed, and only the rest goes through the JSON decoder, which also says
// what is wrong with a record.
Decoded decodeRecord(QByteArrayView record)
{
    const std::optional<QByteArrayView> quoted = transcriptString(record);
    if (!quoted || !jsonStringUtf8(quoted->sliced(1, quoted->size() - 2)))
        return decodeWhole(record);
    const qsizetype at = quoted->data() - record.data();
    QByteArray rest;
    rest.reserve(record.size() - quoted->size() + 2);
    rest.append(record.first(at)).append("\"\"").append(record.sliced(at + quoted->size()));
    Decoded decoded = decodeWhole(rest);
    decoded.transcriptAt = at;
    decoded.transcriptSize = quoted->size();
    return decoded;
}

// A record of the file: where it stands, and what it decoded to.
struct Element {
    qint64 offset = 0;
    qint64 size = 0;
    Decoded decoded;
};

constexpr qint64 readPiece = 8 * 1024 * 1024;
// A file that is not plainly a list is decoded whole once more up to this size, to say what is
// wrong with it.
constexpr qint64 decodedWholeBytes = 1024 * 1024;

// The records of a file laid out as a JSON array, found by their brackets and quotes and
// decoded in parallel, a piece of the file at a time through one buffer: a large file is
// never held whole, and fresh memory costs more than the reading itself. When the text is
// not plainly a list of JSON values (cut short, or written over), the records before the
// break, and where it is; the file's error says whether it could be read.
struct Scan {
    QList<Element> elements;
    std::optional<qint64> breaksAt;
};

Scan readElements(QFile &file)
{
    Scan scan;
    QList<Element> &elements = scan.elements;
    QByteArray buffer(std::clamp<qint64>(file.size() + 1, 4096, readPiece), Qt::Uninitialized);
    qsizetype used = 0;      // bytes of the buffer read from the file
    qsizetype at = 0;        // where the scan goes on
    qint64 bufferOffset = 0; // where the buffer's first byte stands in the file
    bool atEnd = false;
    enum class Want { Open, FirstValue, Value, Separator, Nothing } want = Want::Open;
    for (;;) {
        const char *const begin = buffer.constData();
        const char *const end = begin + used;
        const char *p = begin + at;
        QList<QByteArrayView> complete;
        const auto breakHere = [&] {
            scan.breaksAt = bufferOffset + (p - begin);
            return false;
        };
        bool plain = true;
        for (;;) {
            while (p < end && isBlank(*p))
                ++p;
            if (p == end || want == Want::Nothing)
                break;
            if (want == Want::Open) {
                if (*p != '[') {
                    plain = breakHere();
                    break;
                }
                ++p;
                want = Want::FirstValue;
            } else if (want == Want::Separator || (want == Want::FirstValue && *p == ']')) {
                if (*p != ',' && *p != ']') {
                    plain = breakHere();
                    break;
                }
                want = *p == ',' ? Want::Value : Want::Nothing;
                ++p;
            } else {
                const char *const stop = pastValue(p, end);
                if ((!stop && atEnd) || stop == p) {
                    plain = breakHere();
                    break;
                }
                if (!stop || (stop == end && !atEnd))
                    break; // the value goes on in the next piece
                complete.append(QByteArrayView(p, stop - p));
                p = stop;
                want = Want::Separator;
            }
        }
        at = p - begin;
        QList<Decoded> decoded = QtConcurrent::blockingMapped<QList<Decoded>>(complete, decodeRecord);
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const qint64 offset = bufferOffset + (complete[i].data() - begin);
            if (decoded[i].notJson) {
                scan.breaksAt = offset;
                return scan;
            }
            elements.append({offset, complete[i].size(), std::move(decoded[i])});
        }
        if (!plain)
            return scan;
        if (atEnd) {
            if (want != Want::Nothing || at != used)
                scan.breaksAt = bufferOffset + at;
            return scan;
        }
        // What is not scanned yet goes to the front, and the file's next piece behind it.
        std::memmove(buffer.data(), buffer.constData() + at, size_t(used - at));
        used -= at;
        bufferOffset += at;
        at = 0;
        if (used == buffer.size())
            buffer.resize(buffer.size() * 2); // one record larger than the buffer
        const qint64 got = file.read(buffer.data() + used, buffer.size() - used);
        if (got > 0)
            used += got;
        else
            atEnd = true;
    }
}

QByteArray encodedRecord(const Meeting &meeting)
{
    return QJsonDocument(meeting.toJson()).toJson(QJsonDocument::Compact);
}

} // namespace

namespace {

FileStamp stampOf(const struct stat &info)
{
    return {true,
            quint64(info.st_dev),
            quint64(info.st_ino),
            qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

} // namespace

FileStamp FileStamp::of(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return stampOf(info);
}

QList<Meeting> mergeMeetings(const QSet<QUuid> &baseIds, const QList<Meeting> &mine, const QSet<QUuid> &changed,
                             const QList<Meeting> &theirs, bool complete)
{
    const QSet<QUuid> mineIds = idsOf(mine);
    const QHash<QUuid, const Meeting *> outside = byId(theirs);
    QList<Meeting> result;
    result.reserve(std::max(mine.size(), theirs.size()));
    // Added elsewhere: new meetings go to the front.
    for (const Meeting &meeting : theirs)
        if (!baseIds.contains(meeting.id) && !mineIds.contains(meeting.id))
            result.append(meeting);
    // A meeting deleted here is in neither list, so it stays deleted.
    for (const Meeting &meeting : mine) {
        if (changed.contains(meeting.id) || !baseIds.contains(meeting.id)) {
            result.append(meeting); // added or changed here
            // A transcript still read from a file was not changed here. When that file was
            // written over in place it can be read only from the file as it is now; when the
            // file as it is now holds the same text, that copy serves, and the old file goes.
            const auto there = outside.constFind(meeting.id);
            if (meeting.transcript.inFile() && there != outside.cend()
                && (!meeting.transcript.read() || meeting.transcript == (*there)->transcript))
                result.last().transcript = (*there)->transcript;
            continue;
        }
        if (const auto there = outside.constFind(meeting.id); there != outside.cend())
            result.append(**there); // as it is now, changed elsewhere or not
        else if (!complete)
            result.append(meeting); // perhaps among the records that could not be read
        // Otherwise it was deleted elsewhere.
    }
    return result;
}

MeetingFile::MeetingFile(QString folder) : m_folder(std::move(folder)) {}

QString MeetingFile::path() const
{
    return QDir(m_folder).filePath(fileName);
}

QString MeetingFile::lockPath(const QString &folder)
{
    // Not in the workspace: a synced folder would carry the lock to other computers, where
    // it could never be seen to be stale. One lock per folder, in the user's own runtime folder;
    // none without that folder (never a name relative to the working folder, where anyone
    // could have left a file of that name).
    const QString runtime = PrivateFiles::runtimeFolder();
    if (runtime.isEmpty())
        return {};
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir(folder).absolutePath();
    const QByteArray key = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(runtime).filePath(QStringLiteral("meetings-%1.lock").arg(QString::fromLatin1(key)));
}

MeetingFile::Contents MeetingFile::read() const
{
    Contents contents;
    QFile file(path());
    // Taken before the read: a change made while it reads makes the next look read again.
    contents.stamp = FileStamp::of(path());
    if (!file.exists())
        return contents;
    contents.state = State::Damaged;
    if (!file.open(QIODevice::ReadOnly)) {
        contents.problem = file.errorString();
        return contents;
    }
    // The transcripts are read from this version of the file when they are needed.
    const std::shared_ptr<const FileVersion> version = FileVersion::of(file.handle());
    Scan scan = readElements(file);
    if (file.error() != QFileDevice::NoError) {
        contents.problem = file.errorString();
        return contents;
    }
    QStringList problems;
    contents.meetings.reserve(scan.elements.size());
    contents.records.reserve(scan.elements.size());
    for (qsizetype i = 0; i < scan.elements.size(); ++i) {
        Element &element = scan.elements[i];
        if (element.decoded.meeting && element.decoded.transcriptAt >= 0 && !version) {
            problems.append(QStringLiteral("record %1: the transcript cannot be kept readable").arg(i + 1));
        } else if (element.decoded.meeting) {
            if (element.decoded.transcriptAt >= 0)
                element.decoded.meeting->transcript = CompactText::inFile(
                    version, element.offset + element.decoded.transcriptAt, element.decoded.transcriptSize);
            contents.meetings.append(std::move(*element.decoded.meeting));
            contents.records.append({version, element.offset, element.size, element.decoded.transcriptAt,
                                     element.decoded.transcriptSize});
        } else {
            problems.append(QStringLiteral("record %1: %2").arg(i + 1).arg(element.decoded.problem));
        }
    }
    contents.problem = problems.join(QStringLiteral("; "));
    contents.unreadableRecords = problems.size();
    if (!scan.breaksAt) {
        if (problems.isEmpty())
            contents.state = State::Loaded;
        return contents;
    }
    // Not plainly a list of JSON values: the records before the break are taken in. A small
    // file is decoded whole once more, which says best what is wrong; a large one is not, so
    // that it is never held in memory twice.
    contents.unreadableRecords = 0;
    problems.append(QStringLiteral("not valid JSON at offset %1").arg(*scan.breaksAt));
    contents.problem = problems.join(QStringLiteral("; "));
    if (file.size() > decodedWholeBytes || !file.seek(0))
        return contents;
    try {
        MeetingRecords records = decodeMeetingRecords(file.readAll());
        contents.meetings = std::move(records.meetings);
        contents.records.clear();
        contents.problem = records.problems.join(QStringLiteral("; "));
        contents.unreadableRecords = records.problems.size();
        if (records.problems.isEmpty())
            contents.state = State::Loaded;
    } catch (const AppError &error) {
        contents.problem = error.message();
    }
    return contents;
}

MeetingFile::Contents MeetingFile::readSettled() const
{
    using Clock = std::chrono::steady_clock;
    // Bounded, for a file that never stops changing.
    const Clock::time_point giveUp = Clock::now() + 20 * settleTime;
    Contents contents = read();
    while (contents.state == State::Damaged && contents.stamp.exists && Clock::now() < giveUp) {
        // Still when it has not changed for a while: by its modification time, or as watched.
        FileStamp now = FileStamp::of(path());
        Clock::time_point since = Clock::now();
        const auto age = [&] {
            return std::chrono::nanoseconds(QDateTime::currentMSecsSinceEpoch() * 1000000 - now.modifiedNs);
        };
        while (age() < settleTime && Clock::now() - since < settleTime && Clock::now() < giveUp) {
            QThread::msleep(50);
            const FileStamp later = FileStamp::of(path());
            if (later != now) {
                now = later;
                since = Clock::now();
            }
        }
        if (now == contents.stamp)
            break; // it stood still as it was read: damaged indeed
        contents = read();
    }
    return contents;
}

void MeetingFile::takeRecords(const Contents &contents)
{
    if (contents.state != State::Damaged)
        m_records.clear();
    const bool known = contents.records.size() == contents.meetings.size();
    m_records.reserve(m_records.size() + contents.meetings.size());
    QSet<QUuid> seen, repeated;
    for (qsizetype i = 0; i < contents.meetings.size(); ++i) {
        const QUuid id = contents.meetings[i].id;
        if (seen.contains(id))
            repeated.insert(id); // which record is whose is unclear: both are encoded anew
        seen.insert(id);
        if (known)
            m_records.insert(id, contents.records[i]);
        else
            m_records.remove(id);
    }
    for (const QUuid &id : repeated)
        m_records.remove(id);
}

void MeetingFile::takeAsBase(Contents &contents)
{
    takeRecords(contents);
    m_base = contents.meetings;
    m_baseIds = idsOf(m_base);
    if (contents.state == State::Loaded)
        m_stamp = contents.stamp;
}

std::optional<QString> MeetingFile::copyDamagedFile() const
{
    // A piece at a time: a large file is never held in memory, let alone twice.
    constexpr qint64 piece = 1024 * 1024;
    QFile damaged(path());
    struct stat opened {};
    if (!damaged.open(QIODevice::ReadOnly) || ::fstat(damaged.handle(), &opened) != 0)
        return std::nullopt;
    const qint64 size = opened.st_size;
    const auto sameBytes = [&](QFile &kept) {
        if (kept.size() != size || !kept.open(QIODevice::ReadOnly) || !damaged.seek(0))
            return false;
        for (qint64 at = 0; at < size; at += piece) {
            const QByteArray bytes = damaged.read(piece);
            if (bytes.isEmpty() || bytes != kept.read(piece))
                return false;
        }
        return true;
    };
    // A copy kept at an earlier start, or by an earlier write, serves again.
    const QDir folder(m_folder);
    for (const QString &name : folder.entryList({QStringLiteral("meetings.unreadable-*.json")}, QDir::Files)) {
        QFile kept(folder.filePath(name));
        if (sameBytes(kept))
            return kept.fileName();
    }
    if (!damaged.seek(0))
        return std::nullopt;
    // Only a copy of the file as it stood: one changed meanwhile is copied when it is read next.
    const auto whole = [&](int) -> std::optional<QString> {
        struct stat now {};
        if (damaged.error() != QFileDevice::NoError)
            return damaged.errorString();
        if (::fstat(damaged.handle(), &now) != 0 || stampOf(now) != stampOf(opened) || damaged.pos() != size)
            return QStringLiteral("it changed while it was copied");
        return std::nullopt;
    };
    const QString aside = newAsidePath(m_folder);
    if (const auto failure = WholeFile::write(
            aside, (size + piece - 1) / piece, [&](qsizetype) { return damaged.read(piece); },
            WholeFile::Access::UserOnly, whole)) {
        qCInfo(lcQuorvella).noquote() << QStringLiteral("%1 could not be copied aside: %2").arg(path(), *failure);
        return std::nullopt;
    }
    return aside;
}

QString MeetingFile::damagedFileMessage(const Contents &contents, const std::optional<QString> &aside) const
{
    QString message = contents.unreadableRecords > 0
                          ? QStringLiteral("%1 of the saved meetings in %2 could not be read (%3).")
                                .arg(contents.unreadableRecords)
                                .arg(path(), contents.problem)
                          : QStringLiteral("The saved meetings in %1 could not be read (%2).").arg(path(), contents.problem);
    if (!aside)
        return message + QStringLiteral(" The file is left as it is and will be moved aside before meetings are saved there.");
    message += QStringLiteral(" The file was kept as %1").arg(*aside);
    return message + (contents.meetings.isEmpty() ? QStringLiteral(".") : QStringLiteral("; the meetings that could be read are shown."));
}

std::optional<QString> MeetingFile::tellDamageOnce(const QString &message)
{
    if (message == m_lastDamage)
        return std::nullopt;
    m_lastDamage = message;
    qCInfo(lcQuorvella).noquote() << message;
    return message;
}

std::optional<QString> MeetingFile::keepDamagedFile(const Contents &contents)
{
    const std::optional<QString> aside = copyDamagedFile();
    if (aside)
        m_stamp = contents.stamp;
    return tellDamageOnce(damagedFileMessage(contents, aside));
}

MeetingFile::Opened MeetingFile::open()
{
    Contents contents = readSettled();
    Opened opened;
    opened.damaged = contents.state == State::Damaged;
    if (opened.damaged)
        opened.problem = keepDamagedFile(contents);
    takeAsBase(contents);
    if (contents.state == State::Missing)
        m_stamp = contents.stamp;
    opened.meetings = m_base;
    return opened;
}

QString MeetingFile::lostTranscripts(qsizetype count, const std::optional<QString> &notice) const
{
    const QString message =
        count == 1 ? QStringLiteral("The transcript of 1 meeting was lost when another program wrote over %1. The "
                                    "meeting is saved with everything else it holds.")
                         .arg(path())
                   : QStringLiteral("The transcripts of %1 meetings were lost when another program wrote over %2. The "
                                    "meetings are saved with everything else they hold.")
                         .arg(count)
                         .arg(path());
    qCInfo(lcQuorvella).noquote() << message;
    return notice ? *notice + QStringLiteral("\n\n") + message : message;
}

QString MeetingFile::saveFailure(const QString &reason, const std::optional<QString> &notice) const
{
    const QString message = QStringLiteral("Couldn't save the meetings to %1: %2. Changes since the last save are "
                                           "kept only while Quorvella runs.")
                                .arg(path(), reason);
    qCInfo(lcQuorvella).noquote() << message;
    return notice ? *notice + QStringLiteral("\n\n") + message : message;
}

std::optional<QString> MeetingFile::write(const QList<Meeting> &meetings, const QSet<QUuid> &changed,
                                         const FileStamp &merged, bool &moved, QHash<QUuid, CompactText> &transcripts,
                                         QSet<QUuid> &lost)
{
    moved = false;
    lost.clear();
    // The records not changed here are copied, one at a time, from the version of the file
    // they were read from, while it is whole.
    QHash<QUuid, Span> records;
    records.reserve(meetings.size());
    QSet<QUuid> repeated;
    qint64 at = 0;
    const auto record = [&](const Meeting &meeting) {
        const auto kept = m_records.constFind(meeting.id);
        const bool first = !records.contains(meeting.id);
        std::optional<QByteArray> copied;
        Span span{{}, at, 0, -1, 0};
        if (first && kept != m_records.cend() && kept->version && !changed.contains(meeting.id))
            copied = kept->version->read(kept->offset, kept->size);
        QByteArray bytes;
        if (copied) {
            bytes = std::move(*copied);
            span.transcriptAt = kept->transcriptAt;
            span.transcriptSize = kept->transcriptSize;
        } else { // not copied, or its version was written over in place
            // A transcript another program destroyed is lost; the rest of the meeting is not.
            if (meeting.transcript.read()) {
                bytes = encodedRecord(meeting);
            } else {
                lost.insert(meeting.id);
                Meeting without = meeting;
                without.transcript.clear();
                bytes = encodedRecord(without);
            }
            const std::optional<QByteArrayView> quoted = transcriptString(bytes);
            if (quoted && jsonStringUtf8(quoted->sliced(1, quoted->size() - 2))) {
                span.transcriptAt = quoted->data() - bytes.constData();
                span.transcriptSize = quoted->size();
            }
        }
        span.size = bytes.size();
        if (first)
            records.insert(meeting.id, span);
        else
            repeated.insert(meeting.id);
        return bytes;
    };
    // "[", each record with a comma between two, "]".
    const qsizetype pieces = std::max<qsizetype>(2 * meetings.size() + 1, 2);
    const auto piece = [&](qsizetype i) {
        QByteArray bytes = i == 0 ? QByteArrayLiteral("[")
                           : i == pieces - 1 ? QByteArrayLiteral("]")
                           : i % 2 == 1      ? record(meetings[(i - 1) / 2])
                                             : QByteArrayLiteral(",");
        at += bytes.size();
        return bytes;
    };
    // Another program may have written the file since it was read (it need not take our lock):
    // its write is taken in by merging again, not replaced.
    std::optional<FileStamp> written;
    const auto lastLook = [&](int handle) -> std::optional<QString> {
        if (beforeLastLook)
            beforeLastLook();
        moved = FileStamp::of(path()) != merged;
        if (moved)
            return QStringLiteral("another program kept changing the file");
        struct stat info {};
        if (::fstat(handle, &info) == 0)
            written = stampOf(info);
        return std::nullopt;
    };
    if (std::optional<QString> failure = WholeFile::write(path(), pieces, piece, WholeFile::Access::UserOnly, lastLook))
        return failure;
    m_records = std::move(records);
    m_base = meetings;
    m_baseIds = idsOf(m_base);

    // The file as written, held open, unless another program wrote it since: the rename gave
    // it a new change time, nothing else.
    QFile now(path());
    std::shared_ptr<const FileVersion> version;
    struct stat nowInfo {};
    const bool ours = written && now.open(QIODevice::ReadOnly) && ::fstat(now.handle(), &nowInfo) == 0
                      && [&] {
                             FileStamp stamp = stampOf(nowInfo);
                             stamp.changedNs = written->changedNs;
                             return stamp == *written;
                         }();
    if (ours)
        version = FileVersion::of(now.handle());
    // Not ours, or not to be held: the next look reads it.
    m_stamp = ours ? std::optional(stampOf(nowInfo)) : std::nullopt;
    if (!version) {
        m_records.clear();
        return std::nullopt;
    }
    for (Span &span : m_records)
        span.version = version;
    for (Meeting &meeting : m_base) {
        const auto span = m_records.constFind(meeting.id);
        if (span == m_records.cend() || span->transcriptAt < 0 || repeated.contains(meeting.id))
            continue;
        meeting.transcript = CompactText::inFile(version, span->offset + span->transcriptAt, span->transcriptSize);
        transcripts.insert(meeting.id, meeting.transcript);
    }
    return std::nullopt;
}

MeetingFile::Synced MeetingFile::sync(const QList<Meeting> &mine, const QSet<QUuid> &changed, bool write)
{
    Synced synced;
    std::optional<QString> notice; // a damaged file set aside on the way
    // The meetings the file lacks, or holds otherwise, stay unwritten.
    const auto giveUp = [&](const QString &reason, const QList<Meeting> &meetings) {
        for (const Meeting &meeting : meetings)
            if (changed.contains(meeting.id) || !m_baseIds.contains(meeting.id))
                synced.unwritten.insert(meeting.id);
        synced.writeFailed = true;
        synced.message = saveFailure(reason, notice);
        return synced;
    };
    const QString lockFile = lockPath(m_folder);
    QLockFile lock(lockFile);
    if (write) {
        if (!PrivateFiles::makeFolder(m_folder))
            return giveUp(QStringLiteral("the folder cannot be created"), mine);
        if (lockFile.isEmpty())
            return giveUp(QStringLiteral("there is no folder of yours alone for the lock on the meetings (%1). "
                                         "Remove that folder, or make it yours again")
                              .arg(PrivateFiles::runtimeFolderProblem()),
                          mine);
        if (!takeLock(lock, lockWait))
            return giveUp(lock.error() == QLockFile::LockFailedError
                              ? QStringLiteral("another program kept the meetings locked")
                              : QStringLiteral("the lock on the meetings cannot be taken"),
                          mine);
    }

    // Another program's write that lands while this one is made is taken in by merging again,
    // a few times at most.
    constexpr int attempts = 4;
    QList<Meeting> result = mine;
    bool tookIn = false;
    for (int attempt = 1;; ++attempt) {
        // What the file holds now: read only when someone else wrote it since it was last read
        // or written. A missing file tells nothing of other programs.
        QList<Meeting> theirs = m_base;
        bool complete = true;
        std::optional<Contents> fresh;
        FileStamp merged = FileStamp::of(path());
        if (!m_stamp || merged != *m_stamp) {
            Contents disk = readSettled();
            merged = disk.stamp;
            if (disk.state == State::Missing) {
                m_stamp = disk.stamp;
            } else if (disk.state == State::Loaded) {
                theirs = disk.meetings;
                tookIn = true;
                fresh = std::move(disk);
            } else {
                theirs = disk.meetings;
                complete = false;
                tookIn = true;
                std::optional<QString> aside = copyDamagedFile();
                if (aside) {
                    m_stamp = disk.stamp; // kept: read again only once it changes
                } else if (write) {
                    // Not even a copy could be made: the file itself goes aside, never overwritten.
                    aside = newAsidePath(m_folder);
                    if (!QFile::rename(path(), *aside))
                        return giveUp(QStringLiteral("the file that could not be read cannot be moved aside"), result);
                    merged = {};
                }
                notice = tellDamageOnce(damagedFileMessage(disk, aside));
                fresh = std::move(disk);
            }
        }

        // From the second round on, the list merged last is what this side holds.
        result = mergeMeetings(m_baseIds, result, changed, theirs, complete);
        if (fresh)
            takeAsBase(*fresh);
        if (tookIn && result != mine)
            synced.meetings = result;
        synced.message = notice;
        if (!write)
            return synced;
        bool moved = false;
        QHash<QUuid, CompactText> transcripts;
        QSet<QUuid> lost;
        const std::optional<QString> failure = this->write(result, changed, merged, moved, transcripts, lost);
        if (!failure) {
            synced.wrote = true;
            synced.transcripts = std::move(transcripts);
            if (!(lost - m_toldLost).isEmpty())
                synced.message = lostTranscripts(lost.size(), notice);
            m_toldLost.unite(lost);
            return synced;
        }
        if (!moved || attempt == attempts)
            return giveUp(*failure, result);
    }
}

MeetingFile::Synced MeetingFile::adopt(const QList<Meeting> &mine)
{
    PrivateFiles::makeFolder(m_folder);
    Contents incoming = readSettled();
    QList<Meeting> merged = incoming.meetings;
    const QSet<QUuid> incomingIds = idsOf(merged);
    for (const Meeting &meeting : mine)
        if (!incomingIds.contains(meeting.id))
            merged.append(meeting);
    std::stable_sort(merged.begin(), merged.end(), [](const Meeting &a, const Meeting &b) { return a.date > b.date; });

    std::optional<QString> notice;
    if (incoming.state == State::Damaged)
        notice = keepDamagedFile(incoming);
    takeAsBase(incoming);
    Synced synced = sync(merged, {}, true);
    if (!synced.meetings)
        synced.meetings = merged;
    if (notice)
        synced.message = synced.message ? *notice + QStringLiteral("\n\n") + *synced.message : *notice;
    return synced;
}
