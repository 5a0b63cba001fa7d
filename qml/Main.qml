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
    width: 1100
    height: 720
    minimumWidth: 920
    minimumHeight: 640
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

    RootView {
        anchors.fill: parent
    }

    SettingsWindow { id: settingsWindow; palette: window.palette }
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
