#pragma once

#include <QCoroTask>
#include <QString>

// Shows a file selected in the desktop's file manager.
class FileReveal {
public:
    virtual ~FileReveal() = default;
    // False when neither the file manager nor a folder handler took it.
    virtual QCoro::Task<bool> reveal(QString filePath) = 0;
};
