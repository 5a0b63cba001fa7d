#pragma once

#include "Enums.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

// A point in time kept as seconds since 2001-01-01 00:00:00 UTC, the number that
// "meetings.json" stores, so a date read from the file is written back unchanged.
struct Timestamp {
    double sinceReferenceDate = 0;

    static Timestamp fromDateTime(const QDateTime &dateTime);
    static Timestamp now() { return fromDateTime(QDateTime::currentDateTimeUtc()); }
    QDateTime toDateTime() const;

    friend auto operator<=>(const Timestamp &, const Timestamp &) = default;
};

class FileVersion;

// Text held as UTF-8, or read from a file when it is needed. A transcript is most of a
// meeting: a library of thousands holds only where each stands in "meetings.json", and reads
// the one it shows. A text with a lone surrogate (JSON text may hold one, UTF-8 cannot) is
// held as UTF-16, so that it is written back as it was read.
class CompactText {
public:
    CompactText() = default;
    CompactText(const QString &text);
    CompactText(const char *utf8) : m_bytes(utf8) {}
    static CompactText fromUtf8(QByteArray utf8);
    // The JSON string (quotes included) of `size` bytes at `offset` in `file`, read and
    // decoded each time the text is asked for: one record's bytes, never the whole file.
    static CompactText inFile(std::shared_ptr<const FileVersion> file, qint64 offset, qint64 size);

    // The text; nothing when it is read from a file that no longer holds it (written over in
    // place by another program, or unreadable).
    std::optional<QString> read() const;
    // The text, empty when it cannot be read.
    QString toString() const;
    // Whether the text is read from a file when it is asked for.
    bool inFile() const { return bool(m_file); }
    // The same text held in memory, read now while its file still holds it; unchanged when it
    // is in memory already or can no longer be read.
    CompactText inMemory() const;
    operator QString() const { return toString(); }
    bool isEmpty() const;
    void clear() { *this = {}; }

    friend bool operator==(const CompactText &a, const CompactText &b);

private:
    QByteArray m_bytes;
    bool m_utf16 = false;
    std::shared_ptr<const FileVersion> m_file;
    qint64 m_offset = 0;
    qint64 m_size = 0;
};

struct ExtractedTask {
    QUuid id = QUuid::createUuid();
    QString title;
    QString description;
    Priority priority = Priority::medium;
    TaskType type = TaskType::task;
    QString assigneeName;
    std::optional<QString> sourceTimecode;
    std::optional<QString> sourceSpeaker;
    bool pushed = false;
    std::optional<QString> pushedURL;

    // Where the task came from: "00:31", or "00:31, spoken by You"; absent without a timecode.
    std::optional<QString> sourceLabel() const;

    QJsonObject toJson() const;
    // Throws AppError naming the offending key when the object is not a valid task.
    static ExtractedTask fromJson(const QJsonObject &object);

    friend bool operator==(const ExtractedTask &, const ExtractedTask &) = default;
};
size_t qHash(const ExtractedTask &task, size_t seed = 0);

struct Meeting {
    QUuid id = QUuid::createUuid();
    QString title;
    Timestamp date;
    std::optional<QString> platform;
    CompactText transcript;
    QString summary;
    QStringList tags;
    QStringList attendees;
    std::optional<QList<ExtractedTask>> tasks; // absent and empty are different values

    QJsonObject toJson() const;
    // Throws AppError naming the offending key when the object is not a valid meeting.
    static Meeting fromJson(const QJsonObject &object);

    friend bool operator==(const Meeting &, const Meeting &) = default;
};

// "meetings.json": a JSON array of meetings. Decoding is all or nothing and throws
// AppError with the index and key of the first record that does not decode.
QByteArray encodeMeetings(const QList<Meeting> &meetings);
QList<Meeting> decodeMeetings(const QByteArray &json);

// The same file read record by record: the records that decode, and for each one that does
// not, what is wrong with it (with its index). Throws AppError when the text is not a JSON
// array at all.
struct MeetingRecords {
    QList<Meeting> meetings;
    QStringList problems;
};
MeetingRecords decodeMeetingRecords(const QByteArray &json);

struct TicketDraft {
    TicketSystem system = TicketSystem::linear;
    QString title;
    QString description;
    Priority priority = Priority::medium;
    TaskType type = TaskType::task;
    std::optional<QString> projectId;
    std::optional<QString> assigneeId;

    friend bool operator==(const TicketDraft &, const TicketDraft &) = default;
};

struct TicketResult {
    QString key;
    QString url; // empty when the tracker gives none

    friend bool operator==(const TicketResult &, const TicketResult &) = default;
};

// One entry of a tracker picker: a project, team, repository, list or person.
struct Option {
    QString id;
    QString name;

    friend bool operator==(const Option &, const Option &) = default;
};
inline size_t qHash(const Option &option, size_t seed = 0) { return qHashMulti(seed, option.id, option.name); }

struct ChatMessage {
    QUuid id = QUuid::createUuid();
    QString role; // "user" or "assistant"
    QString text;

    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};

struct LanguageChoice {
    QString code;
    QString name;
};

namespace AppLanguage {
// The languages offered for the user's own track, "auto" first.
const QList<LanguageChoice> &all();
} // namespace AppLanguage

// The canonical text form of a record id: hyphenated, upper case, no braces.
QString uuidText(const QUuid &id);
