#include "MeetingStore.h"

#include "PrivateFiles.h"

#include "AppError.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>

namespace {

const QString fileName = QStringLiteral("meetings.json");
const QString folderKey = QStringLiteral("workspaceFolderPath");
const QString seededKey = QStringLiteral("didSeedSampleMeeting");

void log(const QString &line)
{
    qInfo().noquote() << QStringLiteral("[Quorvella] ") + line;
}

} // namespace

MeetingStore::MeetingStore(QSettings &defaults, QString documentsFolder, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_documentsFolder(std::move(documentsFolder))
{
    m_folder = configuredFolder();
    PrivateFiles::makeFolder(m_folder);
    FileContents contents = readFile(m_folder);
    m_fileUnreadable = contents.state == FileState::Unreadable || contents.state == FileState::Undecodable;
    m_meetings = std::move(contents.meetings);
    seedSampleIfFirstRun();
    startWatching();
}

QString MeetingStore::configuredFolder() const
{
    const QString stored = m_defaults.value(folderKey).toString();
    if (!stored.isEmpty())
        return stored;
    return QDir(m_documentsFolder).filePath(QStringLiteral("Quorvella"));
}

QUrl MeetingStore::folderURL() const
{
    PrivateFiles::makeFolder(m_folder);
    return QUrl::fromLocalFile(m_folder + QLatin1Char('/'));
}

QString MeetingStore::filePath() const
{
    return QDir(m_folder).filePath(fileName);
}

MeetingStore::FileContents MeetingStore::readFile(const QString &folder) const
{
    QFile file(QDir(folder).filePath(fileName));
    if (!file.exists())
        return {FileState::Missing, {}};
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("%1 cannot be read (%2); it is left as it is").arg(file.fileName(), file.errorString()));
        return {FileState::Unreadable, {}};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        log(QStringLiteral("%1 cannot be read (%2); it is left as it is").arg(file.fileName(), file.errorString()));
        return {FileState::Unreadable, {}};
    }
    try {
        return {FileState::Loaded, decodeMeetings(bytes)};
    } catch (const AppError &error) {
        log(QStringLiteral("%1 cannot be decoded (%2); it is left as it is").arg(file.fileName(), error.message()));
        return {FileState::Undecodable, {}};
    }
}

void MeetingStore::seedSampleIfFirstRun()
{
    // A file that holds meetings we could not read is no first run.
    if (!m_meetings.isEmpty() || m_fileUnreadable || m_defaults.value(seededKey).toBool())
        return;
    m_defaults.setValue(seededKey, true);
    m_meetings = {sampleMeeting(Timestamp::now())};
    save();
}

void MeetingStore::setMeetings(QList<Meeting> meetings)
{
    m_meetings = std::move(meetings);
    emit meetingsChanged();
}

void MeetingStore::add(const Meeting &meeting)
{
    m_meetings.prepend(meeting);
    emit meetingsChanged();
    save();
}

void MeetingStore::update(const Meeting &meeting)
{
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const Meeting &m) { return m.id == meeting.id; });
    if (it == m_meetings.end())
        return;
    *it = meeting;
    emit meetingsChanged();
    save();
}

void MeetingStore::mutate(const QUuid &id, const std::function<void(Meeting &)> &edit)
{
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const Meeting &m) { return m.id == id; });
    if (it == m_meetings.end())
        return;
    edit(*it);
    emit meetingsChanged();
    save();
}

void MeetingStore::remove(const Meeting &meeting)
{
    if (m_meetings.removeIf([&](const Meeting &m) { return m.id == meeting.id; }) > 0)
        emit meetingsChanged();
    save();
}

void MeetingStore::setWorkspaceFolder(const QString &folder)
{
    PrivateFiles::makeFolder(folder);
    FileContents incoming = readFile(folder);
    QList<Meeting> merged = std::move(incoming.meetings);
    QSet<QUuid> incomingIds;
    for (const Meeting &meeting : merged)
        incomingIds.insert(meeting.id);
    for (const Meeting &meeting : m_meetings)
        if (!incomingIds.contains(meeting.id))
            merged.append(meeting);
    std::stable_sort(merged.begin(), merged.end(), [](const Meeting &a, const Meeting &b) { return a.date > b.date; });

    m_defaults.setValue(folderKey, folder);
    m_folder = folder;
    m_fileUnreadable = incoming.state == FileState::Unreadable || incoming.state == FileState::Undecodable;
    setMeetings(std::move(merged));
    save();
    startWatching();
}

bool MeetingStore::moveUnreadableFileAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = QDir(m_folder).filePath(QStringLiteral("meetings.unreadable-%1.json").arg(stamp));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = QDir(m_folder).filePath(QStringLiteral("meetings.unreadable-%1-%2.json").arg(stamp).arg(n));
    if (!QFile::rename(filePath(), aside)) {
        log(QStringLiteral("%1 could not be moved aside; the meetings are not saved").arg(filePath()));
        return false;
    }
    log(QStringLiteral("%1 could not be read and was kept as %2").arg(filePath(), aside));
    m_fileUnreadable = false;
    return true;
}

void MeetingStore::save()
{
    PrivateFiles::makeFolder(m_folder);
    if (m_fileUnreadable && QFileInfo::exists(filePath()) && !moveUnreadableFileAside())
        return;
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly) || !PrivateFiles::restrictToUser(file)
        || file.write(encodeMeetings(m_meetings)) < 0 || !file.commit())
        log(QStringLiteral("%1 could not be written: %2").arg(filePath(), file.errorString()));
}

void MeetingStore::startWatching()
{
    m_watcher = std::make_unique<QFileSystemWatcher>();
    if (!m_watcher->addPath(m_folder)) {
        m_watcher.reset();
        return;
    }
    // The file itself too, for programs that rewrite it in place rather than replacing it.
    if (QFileInfo::exists(filePath()))
        m_watcher->addPath(filePath());
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &MeetingStore::reloadIfChanged);
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &MeetingStore::reloadIfChanged);
}

void MeetingStore::reloadIfChanged()
{
    // A replaced file is a new file: watch it again.
    if (m_watcher && QFileInfo::exists(filePath()) && !m_watcher->files().contains(filePath()))
        m_watcher->addPath(filePath());
    FileContents contents = readFile(m_folder);
    if (contents.state == FileState::Unreadable || contents.state == FileState::Undecodable) {
        m_fileUnreadable = true;
        return;
    }
    if (contents.state != FileState::Loaded)
        return;
    m_fileUnreadable = false;
    if (contents.meetings != m_meetings)
        setMeetings(std::move(contents.meetings));
}

Meeting sampleMeeting(Timestamp date)
{
    Meeting meeting;
    meeting.title = QStringLiteral("Sample — Sprint planning");
    meeting.date = date;
    meeting.transcript = QStringList{
        QStringLiteral("[00:02] You: Okay, main goal this sprint is shipping the CSV export."),
        QStringLiteral("[00:09] Call: Agreed. I can take the export API — should be done by Thursday."),
        QStringLiteral("[00:17] You: Great. There's also that login redirect bug two customers hit yesterday."),
        QStringLiteral("[00:24] Call: That one's probably the session cookie. I'll file it as high priority."),
        QStringLiteral("[00:31] You: Let's also update the API docs before the release goes out."),
        QStringLiteral("[00:38] Call: Sounds good. Recapping: CSV export, redirect fix, docs update."),
    }.join(QLatin1Char('\n'));
    meeting.summary = QStringList{
        QStringLiteral("**Overview:** Short planning call agreeing the sprint's focus."),
        QStringLiteral("**Decisions:** Ship CSV export this sprint; treat the login redirect bug as high priority."),
        QStringLiteral("**Action items:** Build the export API (Thu), fix the login redirect, update API docs before release."),
    }.join(QStringLiteral("\n\n"));
    meeting.tags = {QStringLiteral("Sample"), QStringLiteral("Planning")};
    meeting.attendees = {QStringLiteral("Pelko")};

    auto task = [](QString title, QString description, Priority priority, TaskType type, QString assignee,
                   QString timecode, QString speaker) {
        ExtractedTask t;
        t.title = std::move(title);
        t.description = std::move(description);
        t.priority = priority;
        t.type = type;
        t.assigneeName = std::move(assignee);
        t.sourceTimecode = std::move(timecode);
        t.sourceSpeaker = std::move(speaker);
        return t;
    };
    meeting.tasks = QList<ExtractedTask>{
        task(QStringLiteral("Build CSV export API"), QStringLiteral("Agreed sprint goal — target Thursday."),
             Priority::high, TaskType::feature, QStringLiteral("Pelko"), QStringLiteral("00:09"), QStringLiteral("Pelko")),
        task(QStringLiteral("Fix login redirect bug"), QStringLiteral("Two customer reports; likely the session cookie."),
             Priority::high, TaskType::bug, QStringLiteral("Pelko"), QStringLiteral("00:24"), QStringLiteral("Pelko")),
        task(QStringLiteral("Update API docs"), QStringLiteral("Before the release goes out."), Priority::medium,
             TaskType::chore, QString(), QStringLiteral("00:31"), QStringLiteral("You")),
    };
    return meeting;
}
