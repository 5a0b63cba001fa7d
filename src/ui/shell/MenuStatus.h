#pragma once

#include "AppViewModel.h"

#include <QString>

// The tray menu's texts and enabling, pure functions of the coordinator's phase, status
// text and automatic mode and of the detected meeting's platform and title.
namespace MenuStatus {

using Phase = AppViewModel::Phase;

QString statusLine(Phase phase, const QString &statusText, bool autoMode);
// "Detected: " with the platform, then " · " and the title when there is one; empty
// without a platform.
QString detectedLine(const QString &platform, const QString &title);
QString recordButtonTitle(Phase phase);
bool recordButtonEnabled(Phase phase);
// The tray icon's symbol name.
QString symbol(Phase phase);

} // namespace MenuStatus
