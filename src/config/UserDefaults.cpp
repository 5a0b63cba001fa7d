#include "UserDefaults.h"

#include "Logging.h"
#include "PrivateFiles.h"
#include "WholeFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <climits>
#include <unistd.h>

namespace {

// Why the last write of this thread failed. QSettings only tells that a write failed,
// never why; its write function, below, is where the reason is known.
thread_local std::optional<QString> lastWriteFailure;

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    map = document.object().toVariantMap();
    return true;
}

// Whether the file QSettings' save file will replace is in the store's own folder. The save
// file follows a link at the store's name when it opens, before the write function is called,
// and puts its temporary file beside the link's target: a link made and removed in between
// would still have its target replaced. Linux names the temporary file's folder in
// /proc/self/fd ("folder/#inode (deleted)" for an unnamed one).
bool replacesInItsOwnFolder(const QFileDevice &file)
{
    char opened[PATH_MAX];
    const QByteArray descriptor = "/proc/self/fd/" + QByteArray::number(file.handle());
    const ssize_t length = ::readlink(descriptor.constData(), opened, sizeof opened);
    if (length <= 0 || length == sizeof opened)
        return false;
    const QString folder = QFileInfo(QFile::decodeName(QByteArray(opened, length))).path();
    return folder == QFileInfo(QFileInfo(file.fileName()).absolutePath()).canonicalFilePath();
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    // QSettings writes through a link at its file's name: refused, as every file of ours is,
    // whether the link is there now or was there when the save file opened.
    if (const auto *file = qobject_cast<const QFileDevice *>(&device);
        file && (WholeFile::isLink(file->fileName()) || !replacesInItsOwnFolder(*file))) {
        lastWriteFailure = WholeFile::linkRefusal(file->fileName());
        return false;
    }
    // QSettings commits only when this gives true: a cut file never replaces the old one.
    if (WholeFile::writeAll(device, QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented)))
        return true;
    lastWriteFailure = device.errorString();
    return false;
}

// QSettings keeps the permissions of a file that exists, so a new file starts user-only.
void createUserOnly(const QString &path)
{
    if (QFile file(path); file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        PrivateFiles::restrictToUser(file);
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace

UserDefaults::UserDefaults(const QString &path) : QSettings(path, jsonFormat()) {}

QString UserDefaults::userFilePath()
{
    // Where QSettings puts a user-scope store of this organization and application. Not asked
    // of a QSettings: Qt keeps the file it read cached, and a second QSettings on the same
    // file would not see that the first could not read it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Quorvella/Quorvella.json");
}

std::unique_ptr<UserDefaults> UserDefaults::open()
{
    return openFile(userFilePath());
}

std::unique_ptr<UserDefaults> UserDefaults::openFile(const QString &path)
{
    PrivateFiles::makeFolder(QFileInfo(path).path());
    createUserOnly(path);
    std::unique_ptr<UserDefaults> settings(new UserDefaults(path));
    if (settings->status() != QSettings::FormatError)
        return settings;
    // QSettings would write over a file it could not read: keep the old one under another name.
    settings.reset();
    const QString aside = path + QStringLiteral(".unreadable-")
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString problem;
    if (QFile::rename(path, aside)) {
        problem = QStringLiteral("Your settings could not be read, so the defaults are used. "
                                 "The old settings file was kept as %1.").arg(aside);
    } else {
        problem = QStringLiteral("Your settings could not be read, so the defaults are used, and the file %1 "
                                 "could not be moved aside: changed settings will not be saved.").arg(path);
    }
    qCWarning(lcQuorvella).noquote() << problem;
    createUserOnly(path);
    settings.reset(new UserDefaults(path));
    settings->m_openProblem = problem;
    return settings;
}

bool UserDefaults::event(QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest)
        return QSettings::event(event);
    // The deferred write of the changed values.
    lastWriteFailure.reset();
    const Status before = status();
    const bool handled = QSettings::event(event);
    if (!lastWriteFailure && !(status() == AccessError && before != AccessError)) {
        m_lastFailure.reset();
        return handled;
    }
    const QString message = QStringLiteral("Couldn't save your settings to %1: %2")
                                .arg(fileName(), lastWriteFailure.value_or(QStringLiteral("the file could not be written")));
    // Qt tries again at the next change: the same failure is told once.
    if (message != m_lastFailure) {
        m_lastFailure = message;
        qCWarning(lcQuorvella).noquote() << message;
        Q_EMIT writeFailed(message);
    }
    return handled;
}

QString standardDocumentsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return documents;
}
