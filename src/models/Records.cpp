#include "Records.h"

#include "AppError.h"
#include "FileVersion.h"
#include "Logging.h"

#include <QJsonDocument>

namespace {

// 2001-01-01 00:00:00 UTC as seconds since the Unix epoch.
constexpr double referenceDateUnixSeconds = 978307200.0;

[[noreturn]] void fail(const QString &record, const QString &key, const QString &problem)
{
    throw AppError(QStringLiteral("%1 \"%2\" %3").arg(record, key, problem));
}

QJsonValue required(const QJsonObject &object, const QString &record, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        fail(record, key, QStringLiteral("is missing"));
    return value;
}

QString requiredString(const QJsonObject &object, const QString &record, const QString &key)
{
    const QJsonValue value = required(object, record, key);
    if (!value.isString())
        fail(record, key, QStringLiteral("is not a string"));
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &record, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(record, key, QStringLiteral("is not a string"));
    return value.toString();
}

QStringList requiredStringList(const QJsonObject &object, const QString &record, const QString &key)
{
    const QJsonValue value = required(object, record, key);
    if (!value.isArray())
        fail(record, key, QStringLiteral("is not an array"));
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            fail(record, key, QStringLiteral("holds a value that is not a string"));
        list.append(item.toString());
    }
    return list;
}

QUuid parseUuid(const QString &text, const QString &record, const QString &key)
{
    // Only the 36-character hyphenated form, in either case.
    const QUuid id = QUuid::fromString(text);
    if (text.size() != 36 || id.toString(QUuid::WithoutBraces).compare(text, Qt::CaseInsensitive) != 0)
        fail(record, key, QStringLiteral("is not a UUID"));
    return id;
}

template <typename E>
E requiredEnum(const QJsonObject &object, const QString &record, const QString &key)
{
    const auto value = fromRaw<E>(requiredString(object, record, key));
    if (!value)
        fail(record, key, QStringLiteral("has an unknown value"));
    return *value;
}

void insertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

CompactText::CompactText(const QString &text)
{
    m_utf16 = !QStringView(text).isValidUtf16();
    m_bytes = m_utf16 ? QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2) : text.toUtf8();
}

CompactText CompactText::fromUtf8(QByteArray utf8)
{
    CompactText text;
    text.m_bytes = std::move(utf8);
    return text;
}

CompactText CompactText::inFile(std::shared_ptr<const FileVersion> file, qint64 offset, qint64 size)
{
    CompactText text;
    text.m_file = std::move(file);
    text.m_offset = offset;
    text.m_size = size;
    return text;
}

std::optional<QString> CompactText::read() const
{
    if (!m_file)
        return m_utf16 ? QString(reinterpret_cast<const QChar *>(m_bytes.constData()), m_bytes.size() / 2)
                       : QString::fromUtf8(m_bytes);
    const std::optional<QByteArray> quoted = m_file->read(m_offset, m_size);
    if (!quoted || m_size < 2)
        return std::nullopt;
    if (const std::optional<QByteArray> utf8 = jsonStringUtf8(QByteArrayView(*quoted).sliced(1, m_size - 2)))
        return QString::fromUtf8(*utf8);
    // Checked when the file was read; the same bytes read the same.
    return std::nullopt;
}

CompactText CompactText::inMemory() const
{
    if (!m_file || m_size < 2)
        return *this;
    const std::optional<QByteArray> quoted = m_file->read(m_offset, m_size);
    if (!quoted)
        return *this;
    std::optional<QByteArray> utf8 = jsonStringUtf8(QByteArrayView(*quoted).sliced(1, m_size - 2));
    return utf8 ? fromUtf8(*std::move(utf8)) : *this;
}

QString CompactText::toString() const
{
    std::optional<QString> text = read();
    if (!text) {
        qCInfo(lcQuorvella) << "A transcript could not be read again from the meetings file";
        return {};
    }
    return *std::move(text);
}

bool CompactText::isEmpty() const
{
    return m_file ? m_size <= 2 : m_bytes.isEmpty();
}

bool operator==(const CompactText &a, const CompactText &b)
{
    // A copy shares its bytes or its place in the file: equal without reading them.
    if (a.m_file == b.m_file && a.m_offset == b.m_offset && a.m_size == b.m_size && a.m_utf16 == b.m_utf16
        && a.m_bytes.size() == b.m_bytes.size()
        && (a.m_bytes.constData() == b.m_bytes.constData() || a.m_bytes == b.m_bytes))
        return true;
    if (a.m_file && b.m_file && a.m_size == b.m_size) {
        // The same JSON text is the same text.
        const std::optional<QByteArray> left = a.m_file->read(a.m_offset, a.m_size);
        if (left && left == b.m_file->read(b.m_offset, b.m_size))
            return true;
    }
    if (!a.m_file && !b.m_file)
        return false;
    return a.read() == b.read();
}

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    return {double(dateTime.toMSecsSinceEpoch()) / 1000.0 - referenceDateUnixSeconds};
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((sinceReferenceDate + referenceDateUnixSeconds) * 1000.0)),
                                          Qt::UTC);
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> ExtractedTask::sourceLabel() const
{
    if (!sourceTimecode)
        return std::nullopt;
    if (!sourceSpeaker)
        return *sourceTimecode;
    return *sourceTimecode + QStringLiteral(", spoken by ") + *sourceSpeaker;
}

QJsonObject ExtractedTask::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), description},
        {QStringLiteral("priority"), rawValue(priority)},
        {QStringLiteral("type"), rawValue(type)},
        {QStringLiteral("assigneeName"), assigneeName},
        {QStringLiteral("pushed"), pushed},
    };
    insertOptional(object, QStringLiteral("sourceTimecode"), sourceTimecode);
    insertOptional(object, QStringLiteral("sourceSpeaker"), sourceSpeaker);
    insertOptional(object, QStringLiteral("pushedURL"), pushedURL);
    return object;
}

ExtractedTask ExtractedTask::fromJson(const QJsonObject &object)
{
    const QString record = QStringLiteral("task");
    ExtractedTask task;
    if (const auto id = optionalString(object, record, QStringLiteral("id")))
        task.id = parseUuid(*id, record, QStringLiteral("id"));
    task.title = requiredString(object, record, QStringLiteral("title"));
    task.description = requiredString(object, record, QStringLiteral("description"));
    task.priority = requiredEnum<Priority>(object, record, QStringLiteral("priority"));
    task.type = requiredEnum<TaskType>(object, record, QStringLiteral("type"));
    task.assigneeName = requiredString(object, record, QStringLiteral("assigneeName"));
    task.sourceTimecode = optionalString(object, record, QStringLiteral("sourceTimecode"));
    task.sourceSpeaker = optionalString(object, record, QStringLiteral("sourceSpeaker"));
    const QJsonValue pushed = required(object, record, QStringLiteral("pushed"));
    if (!pushed.isBool())
        fail(record, QStringLiteral("pushed"), QStringLiteral("is not a Boolean"));
    task.pushed = pushed.toBool();
    task.pushedURL = optionalString(object, record, QStringLiteral("pushedURL"));
    return task;
}

size_t qHash(const ExtractedTask &task, size_t seed)
{
    return qHashMulti(seed, task.id, task.title, task.description, int(task.priority), int(task.type),
                      task.assigneeName, task.sourceTimecode.value_or(QString()), task.sourceTimecode.has_value(),
                      task.sourceSpeaker.value_or(QString()), task.sourceSpeaker.has_value(), task.pushed,
                      task.pushedURL.value_or(QString()), task.pushedURL.has_value());
}

QJsonObject Meeting::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("date"), date.sinceReferenceDate},
        {QStringLiteral("transcript"), transcript.toString()},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("attendees"), QJsonArray::fromStringList(attendees)},
    };
    insertOptional(object, QStringLiteral("platform"), platform);
    if (tasks) {
        QJsonArray array;
        for (const ExtractedTask &task : *tasks)
            array.append(task.toJson());
        object.insert(QStringLiteral("tasks"), array);
    }
    return object;
}

Meeting Meeting::fromJson(const QJsonObject &object)
{
    const QString record = QStringLiteral("meeting");
    Meeting meeting;
    meeting.id = parseUuid(requiredString(object, record, QStringLiteral("id")), record, QStringLiteral("id"));
    meeting.title = requiredString(object, record, QStringLiteral("title"));
    const QJsonValue date = required(object, record, QStringLiteral("date"));
    if (!date.isDouble())
        fail(record, QStringLiteral("date"), QStringLiteral("is not a number"));
    meeting.date = {date.toDouble()};
    meeting.platform = optionalString(object, record, QStringLiteral("platform"));
    meeting.transcript = requiredString(object, record, QStringLiteral("transcript"));
    meeting.summary = requiredString(object, record, QStringLiteral("summary"));
    meeting.tags = requiredStringList(object, record, QStringLiteral("tags"));
    meeting.attendees = requiredStringList(object, record, QStringLiteral("attendees"));
    const QJsonValue tasks = object.value(QStringLiteral("tasks"));
    if (!tasks.isUndefined() && !tasks.isNull()) {
        if (!tasks.isArray())
            fail(record, QStringLiteral("tasks"), QStringLiteral("is not an array"));
        QList<ExtractedTask> list;
        for (const QJsonValue &task : tasks.toArray()) {
            if (!task.isObject())
                fail(record, QStringLiteral("tasks"), QStringLiteral("holds a value that is not an object"));
            list.append(ExtractedTask::fromJson(task.toObject()));
        }
        meeting.tasks = list;
    }
    return meeting;
}

QByteArray encodeMeetings(const QList<Meeting> &meetings)
{
    QJsonArray array;
    for (const Meeting &meeting : meetings)
        array.append(meeting.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

MeetingRecords decodeMeetingRecords(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("not valid JSON (%1 at offset %2)").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isArray())
        throw AppError(QStringLiteral("not a JSON array of meetings"));
    MeetingRecords records;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            if (!array[i].isObject())
                throw AppError(QStringLiteral("is not an object"));
            records.meetings.append(Meeting::fromJson(array[i].toObject()));
        } catch (const AppError &error) {
            records.problems.append(QStringLiteral("record %1: %2").arg(i + 1).arg(error.message()));
        }
    }
    return records;
}

QList<Meeting> decodeMeetings(const QByteArray &json)
{
    MeetingRecords records = decodeMeetingRecords(json);
    if (!records.problems.isEmpty())
        throw AppError(records.problems.first());
    return std::move(records.meetings);
}

QString label(TicketSystem system)
{
    switch (system) {
    case TicketSystem::linear: return QStringLiteral("Linear");
    case TicketSystem::jira: return QStringLiteral("Jira");
    case TicketSystem::github: return QStringLiteral("GitHub");
    case TicketSystem::notion: return QStringLiteral("Notion");
    case TicketSystem::gitlab: return QStringLiteral("GitLab");
    case TicketSystem::asana: return QStringLiteral("Asana");
    case TicketSystem::trello: return QStringLiteral("Trello");
    case TicketSystem::clickup: return QStringLiteral("ClickUp");
    case TicketSystem::monday: return QStringLiteral("monday");
    case TicketSystem::shortcut: return QStringLiteral("Shortcut");
    case TicketSystem::todoist: return QStringLiteral("Todoist");
    case TicketSystem::azureDevops: return QStringLiteral("Azure DevOps");
    case TicketSystem::basecamp: return QStringLiteral("Basecamp");
    }
    return {};
}

const QList<LanguageChoice> &AppLanguage::all()
{
    static const QList<LanguageChoice> languages{
        {QStringLiteral("auto"), QStringLiteral("Auto-detect")}, {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("lv"), QStringLiteral("Latvian")},      {QStringLiteral("lt"), QStringLiteral("Lithuanian")},
        {QStringLiteral("et"), QStringLiteral("Estonian")},     {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainian")},    {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("fr"), QStringLiteral("French")},       {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("it"), QStringLiteral("Italian")},      {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("pl"), QStringLiteral("Polish")},       {QStringLiteral("nl"), QStringLiteral("Dutch")},
        {QStringLiteral("sv"), QStringLiteral("Swedish")},      {QStringLiteral("fi"), QStringLiteral("Finnish")},
        {QStringLiteral("no"), QStringLiteral("Norwegian")},    {QStringLiteral("da"), QStringLiteral("Danish")},
        {QStringLiteral("cs"), QStringLiteral("Czech")},        {QStringLiteral("zh"), QStringLiteral("Chinese")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},     {QStringLiteral("ko"), QStringLiteral("Korean")},
    };
    return languages;
}
