#pragma once

#include "UrlHandOver.h"

class QWindow;

// Shows `window` and asks the desktop to bring it to the front, with the activation that a
// later start handed over (the user's action that led to it, in the browser or a launcher).
// A window manager that prevents focus stealing (GNOME's) refuses a request without it while
// another application has the focus.
// - Wayland: Qt's platform plugin takes the token from XDG_ACTIVATION_TOKEN when the window
//   asks for activation; the variable is set for that request only.
// - X11: the activation request (_NET_ACTIVE_WINDOW) carries the time of the startup id, and
//   the startup's busy feedback is ended (_NET_STARTUP_INFO "remove"), as the starting
//   process, which shows no window, never does.
// Without activation, or without a time in the startup id, Qt's own request goes. Main thread.
void raiseWindow(QWindow *window, const DesktopActivation &activation);
