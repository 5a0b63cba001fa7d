#pragma once

#include "Records.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The saved meetings and their one file, "meetings.json" in the workspace folder.
//
// Every change is written at once, whole or not at all. Other programs may write the same
// file (a second instance, a synced folder changed on another computer), so each write
// happens under a lock and merges, by meeting id, what the file holds now with the changes
// made here since the file was last read: a meeting added or changed elsewhere survives, a
// meeting deleted here stays deleted. Changes other programs make are picked up by a watch.
//
// A "meetings.json" that cannot be read whole is never written over: a copy is kept beside
// it (or, when it cannot even be copied, it is moved aside before the next write), and the
// meetings of it that can be read are shown. Such files and failed writes are announced
// with a message for the user; meetings changed here that are not in the file yet are
// "unsaved" until a write succeeds.
// Main thread only.
class MeetingStore : public QObject {
    Q_OBJECT
public:
    // Loads the workspace's file, adds the sample meeting on the very first run, and starts
    // watching the folder. `defaults` must outlive the store.
    MeetingStore(QSettings &defaults, QString documentsFolder, QObject *parent = nullptr);

    // Newest first: new meetings go to the front; a workspace switch sorts by date.
    const QList<Meeting> &meetings() const { return m_meetings; }

    void add(const Meeting &meeting);
    // Replaces the stored meeting with the same id; nothing happens when there is none.
    void update(const Meeting &meeting);
    // Edits the stored meeting with that id in place; nothing happens when there is none.
    void mutate(const QUuid &id, const std::function<void(Meeting &)> &edit);
    // Removes every stored meeting with the meeting's id.
    void remove(const Meeting &meeting);
    // Moves the list to another folder, merging it with the meetings stored there.
    void setWorkspaceFolder(const QString &folder);

    // The workspace folder, created when missing.
    QUrl folderURL() const;
    QString folderPath() const { return m_folder; }

    // The meetings added or changed here that the file does not hold yet.
    QSet<QUuid> unsavedIds() const;
    // What went wrong while the store opened its workspace, for the user; nothing when all
    // was well. Later problems are announced by `failed`.
    std::optional<QString> loadProblem() const { return m_loadProblem; }

    // How long a write waits for another program's write of the same workspace.
    static constexpr std::chrono::milliseconds lockWait{5000};
    // The lock a write of the workspace holds, in the user's runtime folder.
    QString lockPath() const;

signals:
    void meetingsChanged();
    // The set of unsaved meetings changed.
    void unsavedChanged();
    // A write failed, or a file that could not be read was set aside: `message` is for the user.
    void failed(const QString &message);

private:
    enum class FileState { Loaded, Missing, Damaged };
    struct FileContents {
        FileState state = FileState::Missing;
        QList<Meeting> meetings; // of a damaged file: the records that could be read
        QString problem;         // of a damaged file: what is wrong with it
        qsizetype unreadableRecords = 0; // of a damaged file that is a list: the records left out
    };

    QString configuredFolder() const;
    QString filePath() const;
    FileContents readFile(const QString &folder) const;
    // Keeps a copy of the current folder's damaged file beside it, one per content: gives
    // its path, or nothing when no copy could be made.
    std::optional<QString> copyDamagedFile() const;
    // The message for a damaged file that was kept at `aside` (nothing: not yet).
    QString damagedFileMessage(const FileContents &contents, const std::optional<QString> &aside) const;
    // Keeps a copy of the current folder's damaged file; gives the message for the user
    // when it is news.
    std::optional<QString> keepDamagedFile(const FileContents &contents);
    std::optional<QString> tellDamageOnce(const QString &message);
    // Three-way merge by meeting id of what the file held (`base`), what the store holds, and
    // what the file holds now (`theirs`; `complete` false when it could not be read whole, so
    // that a meeting missing from it is no deletion).
    QList<Meeting> merged(const QList<Meeting> &theirs, bool complete) const;
    void seedSampleIfFirstRun(bool fileDamaged);
    // Merges and writes under the lock, taking in what other programs wrote; gives what the
    // user must hear (a failure, or a damaged file that was set aside), nothing when all
    // went well. Announces nothing itself.
    std::optional<QString> save();
    // Runs an edit of the list and saves it.
    void changeAndSave(const std::function<void()> &edit);
    // Announces what changed since `before` and `unsavedBefore`, and the message for the user.
    void announce(const QList<Meeting> &before, const QSet<QUuid> &unsavedBefore, const std::optional<QString> &message);
    void startWatching();
    void reloadIfChanged();

    QSettings &m_defaults;
    QString m_documentsFolder;
    QString m_folder;
    QList<Meeting> m_meetings;
    // The meetings as the file held them when the store last read or wrote it: what the
    // changes made here are measured from.
    QList<Meeting> m_base;
    std::optional<QString> m_loadProblem;
    QString m_lastDamage; // the damaged-file message told last, so it is told once
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

// The meeting added on the first run, to show what a recorded meeting looks like.
Meeting sampleMeeting(Timestamp date);
