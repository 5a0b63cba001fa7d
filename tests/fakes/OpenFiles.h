#pragma once

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// The files this process holds open that were deleted or replaced meanwhile: an old version
// of a file kept open holds its room on the disk.
inline QStringList deletedFilesOpen()
{
    QStringList deleted;
    for (const QFileInfo &link : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        const QString target = link.symLinkTarget();
        if (target.endsWith(QStringLiteral(" (deleted)")))
            deleted.append(target);
    }
    return deleted;
}
