#include "MeetingStore.h"

#include "PrivateFiles.h"
#include "WholeFile.h"

#include "AppError.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>

namespace {

const QString fileName = QStringLiteral("meetings.json");
const QString folderKey = QStringLiteral("workspaceFolderPath");
const QString seededKey = QStringLiteral("didSeedSampleMeeting");

void log(const QString &line)
{
    qInfo().noquote() << QStringLiteral("[Quorvella] ") + line;
}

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

} // namespace

MeetingStore::MeetingStore(QSettings &defaults, QString documentsFolder, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_documentsFolder(std::move(documentsFolder))
{
    m_folder = configuredFolder();
    PrivateFiles::makeFolder(m_folder);
    FileContents contents = readFile(m_folder);
    const bool damaged = contents.state == FileState::Damaged;
    if (damaged)
        m_loadProblem = keepDamagedFile(contents);
    m_meetings = std::move(contents.meetings);
    m_base = m_meetings;
    seedSampleIfFirstRun(damaged);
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

QString MeetingStore::lockPath() const
{
    // Not in the workspace: a synced folder would carry the lock to other computers, where
    // it could never be seen to be stale. One lock per folder, in the user's own runtime folder.
    const QString runtime = PrivateFiles::runtimeFolder();
    QString folder = QFileInfo(m_folder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir(m_folder).absolutePath();
    const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(runtime).filePath(QStringLiteral("meetings-%1.lock").arg(QString::fromLatin1(key)));
}

QSet<QUuid> MeetingStore::unsavedIds() const
{
    const QHash<QUuid, const Meeting *> base = byId(m_base);
    QSet<QUuid> unsaved;
    for (const Meeting &meeting : m_meetings) {
        const auto stored = base.constFind(meeting.id);
        if (stored == base.cend() || **stored != meeting)
            unsaved.insert(meeting.id);
    }
    return unsaved;
}

MeetingStore::FileContents MeetingStore::readFile(const QString &folder) const
{
    QFile file(QDir(folder).filePath(fileName));
    if (!file.exists())
        return {FileState::Missing, {}, {}, 0};
    if (!file.open(QIODevice::ReadOnly))
        return {FileState::Damaged, {}, file.errorString(), 0};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {FileState::Damaged, {}, file.errorString(), 0};
    try {
        MeetingRecords records = decodeMeetingRecords(bytes);
        if (records.problems.isEmpty())
            return {FileState::Loaded, std::move(records.meetings), {}, 0};
        return {FileState::Damaged, std::move(records.meetings), records.problems.join(QStringLiteral("; ")),
                records.problems.size()};
    } catch (const AppError &error) {
        return {FileState::Damaged, {}, error.message(), 0};
    }
}

std::optional<QString> MeetingStore::copyDamagedFile() const
{
    QFile damaged(filePath());
    if (!damaged.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = damaged.readAll();
    if (damaged.error() != QFileDevice::NoError)
        return std::nullopt;
    // A copy kept at an earlier start, or by an earlier write, serves again.
    const QDir folder(m_folder);
    for (const QString &name : folder.entryList({QStringLiteral("meetings.unreadable-*.json")}, QDir::Files)) {
        QFile kept(folder.filePath(name));
        if (kept.size() == bytes.size() && kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes)
            return kept.fileName();
    }
    const QString aside = newAsidePath(m_folder);
    if (const auto failure = WholeFile::write(aside, bytes)) {
        log(QStringLiteral("%1 could not be copied aside: %2").arg(filePath(), *failure));
        return std::nullopt;
    }
    return aside;
}

QString MeetingStore::damagedFileMessage(const FileContents &contents, const std::optional<QString> &aside) const
{
    QString message = contents.unreadableRecords > 0
                          ? QStringLiteral("%1 of the saved meetings in %2 could not be read (%3).")
                                .arg(contents.unreadableRecords)
                                .arg(filePath(), contents.problem)
                          : QStringLiteral("The saved meetings in %1 could not be read (%2).").arg(filePath(), contents.problem);
    if (!aside)
        return message + QStringLiteral(" The file is left as it is and will be moved aside before meetings are saved there.");
    message += QStringLiteral(" The file was kept as %1").arg(*aside);
    return message + (contents.meetings.isEmpty() ? QStringLiteral(".") : QStringLiteral("; the meetings that could be read are shown."));
}

std::optional<QString> MeetingStore::tellDamageOnce(const QString &message)
{
    if (message == m_lastDamage)
        return std::nullopt;
    m_lastDamage = message;
    log(message);
    return message;
}

std::optional<QString> MeetingStore::keepDamagedFile(const FileContents &contents)
{
    return tellDamageOnce(damagedFileMessage(contents, copyDamagedFile()));
}

QList<Meeting> MeetingStore::merged(const QList<Meeting> &theirs, bool complete) const
{
    const QHash<QUuid, const Meeting *> base = byId(m_base);
    const QHash<QUuid, const Meeting *> mine = byId(m_meetings);
    const QHash<QUuid, const Meeting *> outside = byId(theirs);
    QList<Meeting> result;
    // Added elsewhere: new meetings go to the front.
    for (const Meeting &meeting : theirs)
        if (!base.contains(meeting.id) && !mine.contains(meeting.id))
            result.append(meeting);
    // A meeting deleted here is in neither list, so it stays deleted.
    for (const Meeting &meeting : m_meetings) {
        const auto stored = base.constFind(meeting.id);
        if (stored == base.cend() || **stored != meeting) {
            result.append(meeting); // added or changed here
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

void MeetingStore::seedSampleIfFirstRun(bool fileDamaged)
{
    // A file that holds meetings we could not read is no first run.
    if (!m_meetings.isEmpty() || fileDamaged || m_defaults.value(seededKey).toBool())
        return;
    m_defaults.setValue(seededKey, true);
    m_meetings = {sampleMeeting(Timestamp::now())};
    if (std::optional<QString> problem = save())
        m_loadProblem = std::move(problem);
}

void MeetingStore::changeAndSave(const std::function<void()> &edit)
{
    const QList<Meeting> before = m_meetings;
    const QSet<QUuid> unsavedBefore = unsavedIds();
    edit();
    const std::optional<QString> message = save();
    announce(before, unsavedBefore, message);
}

void MeetingStore::announce(const QList<Meeting> &before, const QSet<QUuid> &unsavedBefore,
                            const std::optional<QString> &message)
{
    if (m_meetings != before)
        emit meetingsChanged();
    if (unsavedIds() != unsavedBefore)
        emit unsavedChanged();
    if (message)
        emit failed(*message);
}

void MeetingStore::add(const Meeting &meeting)
{
    changeAndSave([&] { m_meetings.prepend(meeting); });
}

void MeetingStore::update(const Meeting &meeting)
{
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const Meeting &m) { return m.id == meeting.id; });
    if (it == m_meetings.end())
        return;
    const qsizetype row = it - m_meetings.begin();
    changeAndSave([&] { m_meetings[row] = meeting; });
}

void MeetingStore::mutate(const QUuid &id, const std::function<void(Meeting &)> &edit)
{
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const Meeting &m) { return m.id == id; });
    if (it == m_meetings.end())
        return;
    const qsizetype row = it - m_meetings.begin();
    changeAndSave([&] { edit(m_meetings[row]); });
}

void MeetingStore::remove(const Meeting &meeting)
{
    changeAndSave([&] { m_meetings.removeIf([&](const Meeting &m) { return m.id == meeting.id; }); });
}

void MeetingStore::setWorkspaceFolder(const QString &folder)
{
    PrivateFiles::makeFolder(folder);
    FileContents incoming = readFile(folder);
    QList<Meeting> merged = incoming.meetings;
    QSet<QUuid> incomingIds;
    for (const Meeting &meeting : merged)
        incomingIds.insert(meeting.id);
    for (const Meeting &meeting : m_meetings)
        if (!incomingIds.contains(meeting.id))
            merged.append(meeting);
    std::stable_sort(merged.begin(), merged.end(), [](const Meeting &a, const Meeting &b) { return a.date > b.date; });

    const QList<Meeting> before = m_meetings;
    const QSet<QUuid> unsavedBefore = unsavedIds();
    m_defaults.setValue(folderKey, folder);
    m_folder = folder;
    QStringList notices;
    if (incoming.state == FileState::Damaged)
        if (std::optional<QString> notice = keepDamagedFile(incoming))
            notices.append(*notice);
    m_base = std::move(incoming.meetings);
    m_meetings = std::move(merged);
    if (std::optional<QString> problem = save())
        notices.append(*problem);
    startWatching();
    announce(before, unsavedBefore,
             notices.isEmpty() ? std::nullopt : std::optional(notices.join(QStringLiteral("\n\n"))));
}

std::optional<QString> MeetingStore::save()
{
    std::optional<QString> notice; // a damaged file set aside on the way
    const auto giveUp = [&](const QString &reason) -> std::optional<QString> {
        const QString message = QStringLiteral("Couldn't save the meetings to %1: %2. Changes since the last save are "
                                               "kept only while Quorvella runs.")
                                    .arg(filePath(), reason);
        log(message);
        return notice ? *notice + QStringLiteral("\n\n") + message : message;
    };
    if (!PrivateFiles::makeFolder(m_folder))
        return giveUp(QStringLiteral("the folder cannot be created"));
    QLockFile lock(lockPath());
    if (!takeLock(lock, lockWait))
        return giveUp(lock.error() == QLockFile::LockFailedError
                          ? QStringLiteral("another program kept the meetings locked")
                          : QStringLiteral("the lock on the meetings cannot be taken"));

    // What the file holds now: other programs may have written it since it was last read.
    FileContents disk = readFile(m_folder);
    QList<Meeting> theirs = m_base; // a missing file tells nothing of other programs
    const bool complete = disk.state != FileState::Damaged;
    if (disk.state == FileState::Loaded) {
        theirs = std::move(disk.meetings);
    } else if (!complete) {
        theirs = disk.meetings;
        std::optional<QString> aside = copyDamagedFile();
        if (!aside) {
            // Not even a copy could be made: the file itself goes aside, never overwritten.
            const QString moved = newAsidePath(m_folder);
            if (!QFile::rename(filePath(), moved))
                return giveUp(QStringLiteral("the file that could not be read cannot be moved aside"));
            aside = moved;
        }
        notice = tellDamageOnce(damagedFileMessage(disk, aside));
    }

    QList<Meeting> result = merged(theirs, complete);
    const std::optional<QString> failure = WholeFile::write(filePath(), encodeMeetings(result));
    lock.unlock();
    if (failure) {
        if (complete)
            m_base = std::move(theirs);
    } else {
        m_base = result;
    }
    m_meetings = std::move(result);
    if (failure)
        return giveUp(*failure);
    return notice;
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
    if (contents.state == FileState::Missing)
        return;
    const QList<Meeting> before = m_meetings;
    const QSet<QUuid> unsavedBefore = unsavedIds();
    std::optional<QString> notice;
    if (contents.state == FileState::Loaded) {
        m_meetings = merged(contents.meetings, true);
        m_base = std::move(contents.meetings);
    } else {
        notice = keepDamagedFile(contents);
        m_meetings = merged(contents.meetings, false);
    }
    announce(before, unsavedBefore, notice);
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
