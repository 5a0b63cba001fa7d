#pragma once

#include "ModelHubClient.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace modelhub {

// The SHA-256 of a file's content, in lower-case hex; empty when it cannot be read. Reads the
// whole file: run it off the main thread.
QByteArray fileSha256(const QString &path);

// The files of `listed` whose copy under `folder` is missing, or differs from the hub's size or
// checksum (SHA-256 of a large file, the git blob id of a small one). Reads every file: run it
// off the main thread.
QList<HubFile> damagedFiles(const QString &folder, const QList<HubFile> &listed);

// For a model that was downloaded whole by `request` but no longer loads: checks the files
// `request.select` picks from the hub's listing against their copies in `request.destination`,
// and downloads again the ones that are wrong, leaving the others in place. Gives whether it
// downloaded anything; throws the hub's error.
QCoro::Task<bool> repairDownload(ModelHubClient &hub, DownloadRequest request);

} // namespace modelhub
