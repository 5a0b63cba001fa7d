#pragma once

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>
#include <QtGlobal>

// Gives the offscreen platform (the tests' own) one screen of `size`, in place of its 800 × 600,
// through a configuration file written into `folder`, which must outlive the application.
// Call before the application object is made; elsewhere (a real display) it does nothing.
inline void useOffscreenScreen(const QString &folder, QSize size)
{
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        return;
    const QString config = folder + QStringLiteral("/screens.json");
    QFile file(config);
    const QByteArray json = QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,
                                             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                                .arg(size.width())
                                .arg(size.height())
                                .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        qFatal("cannot write the screen configuration");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
}
