#pragma once

#include <QString>

// Shows a file selected in the desktop's file manager.
class FileReveal {
public:
    virtual ~FileReveal() = default;
    // False when neither the file manager nor a folder handler could be reached.
    virtual bool reveal(const QString &filePath) = 0;
};
