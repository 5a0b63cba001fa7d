#pragma once

#include <QString>

// Makes `path` a folder that only this user can enter: creates it with mode 0700 when missing, and
// accepts an existing one only when it is a real folder (not a link) owned by this user, whose
// mode it then narrows to 0700. Throws AppError otherwise. The parent folder must exist.
void preparePrivateFolder(const QString &path);
