#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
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
        // QSettings will not write over a file it failed to read, so the user's settings survive.
        qWarning().noquote() << "[Quorvella] user defaults are not a JSON object; using defaults";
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
    return std::make_unique<QSettings>(jsonFormat(), QSettings::UserScope, QStringLiteral("Quorvella"),
                                       QStringLiteral("Quorvella"));
}

std::unique_ptr<QSettings> UserDefaults::openFile(const QString &path)
{
    return std::make_unique<QSettings>(path, jsonFormat());
}

QString standardDocumentsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return documents;
}
