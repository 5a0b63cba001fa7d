import QtQuick
import QtQuick.Controls
import Quorvella.UI
import Quorvella.Views

// The main window: its content is the start-up gate, drawn in the light appearance with the
// brand typeface whatever the desktop's theme.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: qsTr("Quorvella")
    visible: true
    color: Theme.paper
    font: Brand.font(Brand.Body, Font.Normal)
    palette {
        window: Theme.paper
        base: Theme.surface
        text: Theme.ink
        windowText: Theme.ink
        buttonText: Theme.ink
        button: Theme.surface
        highlight: Theme.accent
        highlightedText: "white"
        placeholderText: Theme.faint
        mid: Theme.line
        light: Theme.surface
        dark: Theme.line
    }

    // 1100 × 720 where the screen has room; never smaller than 920 × 640 unless the screen is.
    WindowFit {
        window: window
        wantedSize: Qt.size(1100, 720)
        minimumSize: Qt.size(920, 640)
    }

    RootView {
        anchors.fill: parent
    }

    SettingsWindow { id: settingsWindow; mainWindow: window; palette: window.palette }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: settingsWindow.open()
    }
    // In every window of the application, the settings window and dialogs included.
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: App.quit()
    }
}
