#include "UserDefaults.h"

#include "PrivateFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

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

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    return device.write(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace

std::unique_ptr<QSettings> UserDefaults::open()
{
    const QSettings located(jsonFormat(), QSettings::UserScope, QStringLiteral("Quorvella"), QStringLiteral("Quorvella"));
    return openFile(located.fileName());
}

std::unique_ptr<QSettings> UserDefaults::openFile(const QString &path)
{
    // QSettings keeps the permissions of a file that exists, so a new file starts user-only.
    PrivateFiles::makeFolder(QFileInfo(path).path());
    if (QFile file(path); file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        PrivateFiles::restrictToUser(file);
    auto settings = std::make_unique<QSettings>(path, jsonFormat());
    if (settings->status() != QSettings::FormatError)
        return settings;
    // QSettings would write over a file it could not read: keep the old one under another name.
    settings.reset();
    const QString aside = path + QStringLiteral(".unreadable-")
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(path, aside))
        qWarning().noquote() << "[Quorvella] the user defaults could not be read and were kept as" << aside;
    return std::make_unique<QSettings>(path, jsonFormat());
}

QString standardDocumentsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return documents;
}
