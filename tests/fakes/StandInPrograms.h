#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// Stand-ins for desktop programs (xdg-open, xdg-email): shell scripts the test writes, in a
// folder put first on PATH for the object's life.
class StandInPrograms {
public:
    StandInPrograms() : m_path(qgetenv("PATH")) { qputenv("PATH", m_folder.path().toUtf8() + ':' + m_path); }
    ~StandInPrograms() { qputenv("PATH", m_path); }
    StandInPrograms(const StandInPrograms &) = delete;
    StandInPrograms &operator=(const StandInPrograms &) = delete;

    // `name` runs `script` with /bin/sh; false when it could not be written.
    bool install(const QString &name, const QByteArray &script)
    {
        QFile file(m_folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + script + '\n') < 0)
            return false;
        file.close();
        return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QTemporaryDir m_folder;
    QByteArray m_path;
};
