#pragma once

#include "MenuStatus.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>

// The tray icon with its menu: the status line, the detected meeting, "Auto-record meetings",
// the record button, "Open Quorvella…" and "Quit Quorvella". Desktops without a tray lose
// nothing: every action is also in the main window, and closing it quits there (AppQuit).
class TrayMenu : public QObject {
    Q_OBJECT
public:
    struct State {
        MenuStatus::Phase phase = MenuStatus::Phase::Idle;
        QString statusText;
        bool autoMode = true;
        QString platform;
        QString title;

        friend bool operator==(const State &, const State &) = default;
    };
    struct Actions {
        std::function<void(bool)> setAutoMode;
        std::function<void()> toggleRecording;
        std::function<void()> openMainWindow;
        std::function<void()> quit;
    };

    explicit TrayMenu(Actions actions, QObject *parent = nullptr);

    // Redraws the icon and the menu from the coordinator's state, unless it is the state shown.
    void update(const State &state);
    void show() { m_tray.show(); }

private:
    Actions m_actions;
    std::optional<State> m_shown;
    QSystemTrayIcon m_tray{this};
    QMenu m_menu;
    QAction *m_status;
    QAction *m_detected;
    QAction *m_autoMode;
    QAction *m_record;
};
