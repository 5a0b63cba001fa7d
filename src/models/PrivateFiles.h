#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

// The app's files hold the user's meetings, transcripts and settings: only the user may read
// them, whatever the process umask allows.
namespace PrivateFiles {

// Creates `path` with the parents it lacks. Folders created here are user-only (0700);
// folders that exist already, perhaps chosen by the user, are left as they are.
bool makeFolder(const QString &path);

// Makes an open file user-only (0600), e.g. a QSaveFile right after open().
bool restrictToUser(QFileDevice &file);

// Whether `path` is a real folder (not a link) of this user's that no one else may enter.
// With `mayChangeMode`, a folder of this user's that others may enter is narrowed to 0700.
bool isPrivateFolder(const QString &path, bool mayChangeMode);

// `parent`/quorvella, made 0700 when missing; empty unless it is this user's alone.
QString privateFolderIn(const QString &parent);

// Where the app's own small run-time files go (the instance socket, the meetings lock): the
// user's runtime folder when it is the user's alone, else the user's cache folder; in each
// the folder "quorvella", this user's alone. Never a shared name in the temporary folder,
// where another user could take the name first. The parents in the order they are tried.
QStringList runtimeParents();

// The first private folder of runtimeParents(); empty when neither can be had.
QString runtimeFolder();

// Why runtimeFolder() is empty, for the user: each folder tried and what is wrong with it
// (for example "the folder /home/me/.cache/quorvella belongs to another user").
QString runtimeFolderProblem();

} // namespace PrivateFiles
