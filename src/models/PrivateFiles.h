#pragma once

#include <QFileDevice>
#include <QString>

// The app's files hold the user's meetings, transcripts and settings: only the user may read
// them, whatever the process umask allows.
namespace PrivateFiles {

// Creates `path` with the parents it lacks. Folders created here are user-only (0700);
// folders that exist already, perhaps chosen by the user, are left as they are.
bool makeFolder(const QString &path);

// Makes an open file user-only (0600), e.g. a QSaveFile right after open().
bool restrictToUser(QFileDevice &file);

} // namespace PrivateFiles
