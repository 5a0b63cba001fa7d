#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

// The user-defaults store: a QSettings kept as a JSON object on disk, so a value reads
// back with the type it was written with (a Boolean as a Boolean, a map as a map).
// The file is written whole or not at all; a write that fails leaves the file as it was,
// keeps the values in memory for the next write and is announced. A file that cannot be
// read is moved aside, never written over. Main thread only.
class UserDefaults : public QSettings {
    Q_OBJECT
public:
    // The user's own store ("Quorvella/Quorvella.json" in the configuration folder).
    static std::unique_ptr<UserDefaults> open();
    // A store at a given file, for tests and tools.
    static std::unique_ptr<UserDefaults> openFile(const QString &path);

    // The user's own store's file.
    static QString userFilePath();

    // What the user should hear about the opening: a file that could not be read, and
    // where it was kept. Nothing when it opened cleanly.
    std::optional<QString> openProblem() const { return m_openProblem; }

signals:
    // A write of the file failed; `message` says which file and why, for the user.
    void writeFailed(const QString &message);

protected:
    bool event(QEvent *event) override;

private:
    explicit UserDefaults(const QString &path);

    std::optional<QString> m_openProblem;
    std::optional<QString> m_lastFailure; // told already, until a write succeeds
};

// The user's documents folder, where the workspace and the model downloads live.
QString standardDocumentsFolder();
