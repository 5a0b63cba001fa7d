#pragma once

#include <QObject>
#include <functional>

class AppViewModel;

// How the application ends. Quitting (Ctrl+Q in any window, or the tray's "Quit Quorvella")
// first stops a running recording and waits until its transcript is saved, so a meeting is
// never lost to a quit. Closing the last window quits too when the desktop shows no tray
// icon: nothing would be left on screen to reach the application, or to see that it still
// records meetings. With a tray the application keeps running there.
class AppQuit : public QObject {
    Q_OBJECT
public:
    // `quit` ends the event loop; `trayAvailable` asks whether the desktop shows tray icons.
    AppQuit(AppViewModel &vm, std::function<void()> quit, std::function<bool()> trayAvailable = systemTrayAvailable,
            QObject *parent = nullptr);

    static bool systemTrayAvailable();

    void request();
    void lastWindowClosed();

private:
    void quitWhenSettled();

    AppViewModel &m_vm;
    std::function<void()> m_quit;
    std::function<bool()> m_trayAvailable;
    bool m_pending = false;
};
