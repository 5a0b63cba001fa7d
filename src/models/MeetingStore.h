#pragma once

#include "Records.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSettings>
#include <QUrl>
#include <functional>
#include <memory>

// The saved meetings and their one file, "meetings.json" in the workspace folder.
// Every change is written at once (atomically); changes other programs make to the
// folder are picked up by a watch. A "meetings.json" that exists but cannot be read or
// decoded is never written over: before the store's first write to that folder the file
// is moved aside under a new name, so none of its meetings is lost.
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

signals:
    void meetingsChanged();

private:
    enum class FileState { Loaded, Missing, Unreadable, Undecodable };
    struct FileContents {
        FileState state = FileState::Missing;
        QList<Meeting> meetings;
    };

    QString configuredFolder() const;
    QString filePath() const;
    FileContents readFile(const QString &folder) const;
    void seedSampleIfFirstRun();
    void save();
    bool moveUnreadableFileAside();
    void startWatching();
    void reloadIfChanged();
    void setMeetings(QList<Meeting> meetings);

    QSettings &m_defaults;
    QString m_documentsFolder;
    QString m_folder;
    QList<Meeting> m_meetings;
    // The current folder's file exists but could not be read or decoded.
    bool m_fileUnreadable = false;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

// The meeting added on the first run, to show what a recorded meeting looks like.
Meeting sampleMeeting(Timestamp date);
