/*
 * Turns the coordinator's phase, status text and automatic mode, and the detected meeting, into
 * the tray menu's lines, button title, enabling and icon name. Every function depends only on its
 * arguments.
 */
#include "MenuStatus.h"

#include <QCoreApplication>

namespace MenuStatus {

QString statusLine(Phase phase, const QString &statusText, bool autoMode)
{
    switch (phase) {
    case Phase::Recording: return QStringLiteral("● Recording the meeting");
    case Phase::Transcribing: return QStringLiteral("Transcribing locally…");
    // While working, the coordinator's own status text is shown unchanged, even when it is empty.
    case Phase::Working: return statusText;
    case Phase::Idle:
    case Phase::Ready: break;
    }
    // Idle and Ready share one line, and only the automatic mode changes it.
    return autoMode ? QStringLiteral("Watching for meetings") : QStringLiteral("Idle");
}

QString detectedLine(const QString &platform, const QString &title)
{
    if (platform.isEmpty())
        return {};
    QString line = QCoreApplication::translate("MenuStatus", "Detected: %1").arg(platform);
    // A platform with an empty title gives just "Detected: <platform>".
    if (!title.isEmpty())
        line += QStringLiteral(" · ") + title;
    return line;
}

QString recordButtonTitle(Phase phase)
{
    return phase == Phase::Recording ? QCoreApplication::translate("MenuStatus", "Stop & transcribe")
                                     : QCoreApplication::translate("MenuStatus", "Start recording");
}

bool recordButtonEnabled(Phase phase)
{
    // Recording can be started or stopped in every phase except transcription.
    return phase != Phase::Transcribing;
}

QString symbol(Phase phase)
{
    return phase == Phase::Recording ? QStringLiteral("record.circle.fill") : QStringLiteral("waveform.circle");
}

} // namespace MenuStatus
