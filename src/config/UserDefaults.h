#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The user-defaults store: a QSettings kept as a JSON object on disk, so a value reads
// back with the type it was written with (a Boolean as a Boolean, a map as a map).
// A file that cannot be read is moved aside, never written over.
namespace UserDefaults {

// The user's own store ("Quorvella/Quorvella.json" in the configuration folder).
std::unique_ptr<QSettings> open();
// A store at a given file, for tests and tools.
std::unique_ptr<QSettings> openFile(const QString &path);

} // namespace UserDefaults

// The user's documents folder, where the workspace and the model downloads live.
QString standardDocumentsFolder();
