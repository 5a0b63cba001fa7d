#pragma once

#include "MeetingFile.h"
#include "Records.h"

#include <QFileSystemWatcher>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The saved meetings and their one file, "meetings.json" in the workspace folder.
//
// A change shows at once in the list; the file is written on a thread of the store's own,
// shortly after (a burst of changes, such as a title typed key by key, makes one write), so
// that no change costs the window's thread more with a large library than with a small one.
// What is not written yet is written when the store closes (`flush`). A large workspace is
// read on that thread too: the list is empty until `meetingsChanged` tells it was read.
//
// Other programs may write the same file (a second instance, a synced folder changed on
// another computer), so each write happens under a lock and merges, by meeting id, what the
// file holds now with the changes made here since the file was last read: a meeting added or
// changed elsewhere survives, a meeting deleted here stays deleted. Changes other programs
// make are picked up by a watch. The file is read again only when someone else wrote it.
//
// A "meetings.json" that cannot be read whole is never written over: a copy is kept beside
// it (or, when it cannot even be copied, it is moved aside before the next write), and the
// meetings of it that can be read are shown. Such files, failed writes and transcripts lost
// to a file written over in place are announced with a message for the user; meetings changed
// here whose write failed are "unsaved" until a write succeeds.
// Main thread only.
class MeetingStore : public QObject {
    Q_OBJECT
public:
    // Opens the workspace's file, adds the sample meeting on the very first run, and starts
    // watching the folder. `defaults` must outlive the store.
    MeetingStore(QSettings &defaults, QString documentsFolder, QObject *parent = nullptr);
    // Writes what is not written yet.
    ~MeetingStore() override;

    // Newest first: new meetings go to the front; a workspace switch sorts by date.
    const QList<Meeting> &meetings() const { return m_meetings; }
    // The workspace's file is being read on the writer (a large one): the list holds only what
    // was added since, until `meetingsChanged` tells that it was read.
    bool isReading() const { return m_job && m_job->kind == Job::Kind::Open; }

    void add(const Meeting &meeting);
    // Edits the stored meeting with that id in place and tells it by `meetingChanged`;
    // nothing happens when there is none.
    void mutate(const QUuid &id, const std::function<void(Meeting &)> &edit);
    // Removes every stored meeting with the meeting's id.
    void remove(const Meeting &meeting);
    // Moves the list to another folder, merging it with the meetings stored there. The list
    // and `folderPath` change once that folder's file is read.
    void setWorkspaceFolder(const QString &folder);
    // Waits until the workspace is read, a workspace switch is done and every change made so
    // far is written (or its write failed). For the end of the run: it blocks.
    void flush();

    // The workspace folder, created when missing.
    QUrl folderURL() const;
    QString folderPath() const { return m_folder; }

    // The meetings added or changed here whose write failed, until a write succeeds.
    QSet<QUuid> unsavedIds() const;
    // What went wrong while the store opened its workspace, for the user; nothing when all
    // was well (or the workspace is still being read). Later problems are announced by `failed`.
    std::optional<QString> loadProblem() const { return m_loadProblem; }

    // How long a write waits for another program's write of the same workspace.
    static constexpr std::chrono::milliseconds lockWait = MeetingFile::lockWait;
    // How long a change waits for the next before the file is written.
    static constexpr std::chrono::milliseconds writeDelay{250};
    // The lock a write of the workspace holds, in the user's runtime folder.
    QString lockPath() const { return MeetingFile::lockPath(m_folder); }

signals:
    // The list changed: meetings added, removed, read or taken in from the file.
    void meetingsChanged();
    // One meeting was edited here (`mutate`); the rest of the list is as it was. Told apart so
    // that a key typed in a title does not cost the views the whole library.
    void meetingChanged(const QUuid &id);
    // The set of unsaved meetings changed.
    void unsavedChanged();
    // A write failed, or a file that could not be read was set aside: `message` is for the user.
    void failed(const QString &message);
    // A write landed: the file holds every change made before it began.
    void saved();

private:
    // One piece of work of the writer thread; one at a time, in the order they were asked for.
    struct Job {
        enum class Kind { Open, Check, Write, Switch } kind;
        std::shared_ptr<MeetingFile> file;
        QList<Meeting> snapshot; // the list when the job began
        QSet<QUuid> changed;     // what it took as changed here
        QFuture<MeetingFile::Synced> synced;
        QFuture<MeetingFile::Opened> opened;
        QFuture<void> done; // the one of the two that runs
    };

    QString configuredFolder() const;
    // `later`: read on the writer, after the store was made.
    void opened(MeetingFile::Opened opened, bool later);
    void seedSampleIfFirstRun(bool fileDamaged);
    // Notes a change made here and has it written.
    void changed(const QUuid &id);
    void scheduleWrite();
    // Starts the next job when none runs: a pending write (once its delay is over), a
    // workspace switch, a look at a file the watch reported.
    void runNext();
    void start(Job::Kind kind);
    void finishJob();
    void synced(const Job &job, MeetingFile::Synced synced);
    void startWatching();
    void reloadIfChanged();

    QSettings &m_defaults;
    QString m_documentsFolder;
    QString m_folder;
    QList<Meeting> m_meetings;
    // Meetings changed here that the file does not hold yet, and those changed since the
    // running job took its snapshot.
    QSet<QUuid> m_unwritten;
    QSet<QUuid> m_changedSinceJob;
    bool m_writePending = false; // a change (a deletion too) waits to be written
    bool m_checkPending = false; // the watch saw the folder change
    std::optional<QString> m_switchTo;
    QSet<QUuid> m_unsaved;
    std::optional<QString> m_loadProblem;
    std::shared_ptr<MeetingFile> m_file;
    QThreadPool m_writer;
    std::optional<Job> m_job;
    QFutureWatcher<void> m_jobWatcher;
    QTimer m_writeTimer;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

// The meeting added on the first run, to show what a recorded meeting looks like.
Meeting sampleMeeting(Timestamp date);
