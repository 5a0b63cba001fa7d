#include "MeetingStore.h"

#include "PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

const QString folderKey = QStringLiteral("workspaceFolderPath");
const QString seededKey = QStringLiteral("didSeedSampleMeeting");

// A file this small is read at once: a library of a few dozen meetings shows with the window.
constexpr qint64 openAtOnceBytes = 1024 * 1024;

// The list a job of the writer made from `snapshot` (in its order), with the changes made
// here while it ran: meetings added since go to the front, changed ones are taken from
// `current`, deleted ones stay deleted.
QList<Meeting> withChangesSince(const QList<Meeting> &snapshot, const QList<Meeting> &current,
                                const QSet<QUuid> &changedSince, const QList<Meeting> &made)
{
    QSet<QUuid> snapshotIds;
    for (const Meeting &meeting : snapshot)
        snapshotIds.insert(meeting.id);
    QHash<QUuid, const Meeting *> now;
    QList<Meeting> result;
    for (const Meeting &meeting : current) {
        now.insert(meeting.id, &meeting);
        if (!snapshotIds.contains(meeting.id))
            result.append(meeting);
    }
    for (const Meeting &meeting : made) {
        const auto here = now.constFind(meeting.id);
        if (here == now.cend()) {
            if (!snapshotIds.contains(meeting.id))
                result.append(meeting); // added elsewhere
            continue; // otherwise deleted here meanwhile
        }
        result.append(changedSince.contains(meeting.id) ? **here : meeting);
    }
    return result;
}

} // namespace

MeetingStore::MeetingStore(QSettings &defaults, QString documentsFolder, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_documentsFolder(std::move(documentsFolder))
{
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(writeDelay);
    connect(&m_writeTimer, &QTimer::timeout, this, &MeetingStore::runNext);
    // A job that `flush` finished already may still report.
    connect(&m_jobWatcher, &QFutureWatcher<void>::finished, this, [this] {
        if (m_job && m_job->done.isFinished())
            finishJob();
    });
    m_folder = configuredFolder();
    PrivateFiles::makeFolder(m_folder);
    m_file = std::make_shared<MeetingFile>(m_folder);
    if (QFileInfo(m_file->path()).size() <= openAtOnceBytes)
        opened(m_file->open(), false);
    else
        start(Job::Kind::Open);
    startWatching();
}

MeetingStore::~MeetingStore()
{
    flush();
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

QSet<QUuid> MeetingStore::unsavedIds() const
{
    QSet<QUuid> unsaved;
    for (const QUuid &id : m_unsaved)
        if (std::any_of(m_meetings.begin(), m_meetings.end(), [&](const Meeting &m) { return m.id == id; }))
            unsaved.insert(id);
    return unsaved;
}

void MeetingStore::opened(MeetingFile::Opened opened, bool later)
{
    const bool hadMeetings = !m_meetings.isEmpty();
    if (!hadMeetings) {
        m_meetings = std::move(opened.meetings);
    } else {
        // Meetings added while the file was read go before its own.
        QSet<QUuid> added;
        for (const Meeting &meeting : m_meetings)
            added.insert(meeting.id);
        for (Meeting &meeting : opened.meetings)
            if (!added.contains(meeting.id))
                m_meetings.append(std::move(meeting));
    }
    m_loadProblem = opened.problem;
    seedSampleIfFirstRun(opened.damaged);
    if (later)
        Q_EMIT meetingsChanged(); // also when it held none: the reading is over
    if (later && m_loadProblem)
        Q_EMIT failed(*m_loadProblem); // whoever asked for the problem at the start has been told nothing
}

void MeetingStore::seedSampleIfFirstRun(bool fileDamaged)
{
    // A file that holds meetings we could not read is no first run.
    if (!m_meetings.isEmpty() || fileDamaged || m_defaults.value(seededKey).toBool())
        return;
    m_defaults.setValue(seededKey, true);
    const Meeting sample = sampleMeeting(Timestamp::now());
    m_meetings = {sample};
    changed(sample.id);
}

void MeetingStore::changed(const QUuid &id)
{
    m_unwritten.insert(id);
    m_changedSinceJob.insert(id);
    scheduleWrite();
}

void MeetingStore::scheduleWrite()
{
    m_writePending = true;
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

void MeetingStore::add(const Meeting &meeting)
{
    m_meetings.prepend(meeting);
    changed(meeting.id);
    Q_EMIT meetingsChanged();
}

void MeetingStore::mutate(const QUuid &id, const std::function<void(Meeting &)> &edit)
{
    const auto it = std::find_if(m_meetings.cbegin(), m_meetings.cend(), [&](const Meeting &m) { return m.id == id; });
    if (it == m_meetings.cend())
        return;
    Meeting meeting = *it;
    edit(meeting);
    if (meeting == *it)
        return;
    // A changed meeting is written whole, its transcript too: it is taken from the file now,
    // before another program's write in place can make it unreadable there.
    meeting.transcript = meeting.transcript.inMemory();
    m_meetings[it - m_meetings.cbegin()] = std::move(meeting);
    changed(id);
    Q_EMIT meetingChanged(id);
}

void MeetingStore::remove(const Meeting &meeting)
{
    const bool removed = m_meetings.removeIf([&](const Meeting &m) { return m.id == meeting.id; }) > 0;
    scheduleWrite();
    if (removed)
        Q_EMIT meetingsChanged();
    if (m_unsaved.remove(meeting.id))
        Q_EMIT unsavedChanged();
}

void MeetingStore::setWorkspaceFolder(const QString &folder)
{
    m_switchTo = folder;
    runNext();
}

void MeetingStore::flush()
{
    m_writeTimer.stop();
    for (;;) {
        if (m_job) {
            m_job->done.waitForFinished();
            finishJob();
        } else if (m_switchTo || m_writePending) {
            runNext();
        } else {
            return;
        }
    }
}

void MeetingStore::runNext()
{
    if (m_job)
        return;
    if (m_writePending && (m_switchTo || !m_writeTimer.isActive()))
        start(Job::Kind::Write); // the old folder gets its changes first
    else if (m_switchTo)
        start(Job::Kind::Switch);
    else if (m_checkPending)
        start(Job::Kind::Check);
}

void MeetingStore::start(Job::Kind kind)
{
    m_writeTimer.stop();
    Job &job = m_job.emplace();
    job.kind = kind;
    job.file = kind == Job::Kind::Switch ? std::make_shared<MeetingFile>(*m_switchTo) : m_file;
    job.snapshot = m_meetings;
    job.changed = m_unwritten;
    m_changedSinceJob.clear();
    m_checkPending = false;
    if (kind == Job::Kind::Write)
        m_writePending = false;
    if (kind == Job::Kind::Switch)
        m_switchTo.reset();
    const std::shared_ptr<MeetingFile> file = job.file;
    const QList<Meeting> mine = job.snapshot;
    const QSet<QUuid> changed = job.changed;
    switch (kind) {
    case Job::Kind::Open:
        job.done = job.opened = QtConcurrent::run(&m_writer, [file] { return file->open(); });
        break;
    case Job::Kind::Check:
    case Job::Kind::Write:
        job.done = job.synced = QtConcurrent::run(&m_writer, [file, mine, changed, write = kind == Job::Kind::Write] {
            return file->sync(mine, changed, write);
        });
        break;
    case Job::Kind::Switch:
        job.done = job.synced = QtConcurrent::run(&m_writer, [file, mine] { return file->adopt(mine); });
        break;
    }
    m_jobWatcher.setFuture(job.done);
}

void MeetingStore::finishJob()
{
    Job job = std::move(*m_job);
    m_job.reset();
    if (job.kind == Job::Kind::Open)
        opened(job.opened.result(), true);
    else
        synced(job, job.synced.result());
    runNext();
}

void MeetingStore::synced(const Job &job, MeetingFile::Synced synced)
{
    const QSet<QUuid> unsavedBefore = unsavedIds();
    if (job.kind == Job::Kind::Switch) {
        m_folder = job.file->folder();
        m_file = job.file;
        m_defaults.setValue(folderKey, m_folder);
        startWatching();
    }
    if (synced.meetings)
        m_meetings = withChangesSince(job.snapshot, m_meetings, m_changedSinceJob, *synced.meetings);
    // Transcripts are read from the file as written from now on, so the version it replaced
    // is let go. Nothing shown changes; a meeting changed since is left for its own write.
    if (!synced.transcripts.isEmpty()) {
        for (Meeting &meeting : m_meetings) {
            const auto moved = synced.transcripts.constFind(meeting.id);
            if (moved != synced.transcripts.cend() && !m_changedSinceJob.contains(meeting.id))
                meeting.transcript = *moved;
        }
    }
    if (synced.wrote) {
        m_unwritten = m_changedSinceJob + synced.unwritten;
        m_unsaved = synced.unwritten;
    } else if (synced.writeFailed) {
        m_unsaved.unite(job.changed).unite(synced.unwritten);
        m_unwritten.unite(synced.unwritten);
    }
    if (synced.meetings)
        Q_EMIT meetingsChanged();
    if (unsavedIds() != unsavedBefore)
        Q_EMIT unsavedChanged();
    if (synced.message)
        Q_EMIT failed(*synced.message);
    if (synced.wrote)
        Q_EMIT saved();
}

void MeetingStore::startWatching()
{
    m_watcher = std::make_unique<QFileSystemWatcher>();
    if (!m_watcher->addPath(m_folder)) {
        m_watcher.reset();
        return;
    }
    // The file itself too, for programs that rewrite it in place rather than replacing it.
    if (QFileInfo::exists(m_file->path()))
        m_watcher->addPath(m_file->path());
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &MeetingStore::reloadIfChanged);
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &MeetingStore::reloadIfChanged);
}

void MeetingStore::reloadIfChanged()
{
    // A replaced file is a new file: watch it again. The old one is still watched while the
    // store holds it open for its transcripts, so the path is watched anew each time.
    const QString path = m_file->path();
    if (m_watcher && QFileInfo::exists(path)) {
        m_watcher->removePath(path);
        m_watcher->addPath(path);
    }
    // The writer looks at the file's stamp: the store's own writes are not read again.
    m_checkPending = true;
    runNext();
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
