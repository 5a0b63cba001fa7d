import QtQuick
import QtQuick.Controls
import Quorvella.UI
import Quorvella.Views

// The separate settings window (Ctrl+,): the settings form at a fixed 480 × 440, over the same
// settings, coordinator, tour and account objects as the main window. The form is made anew at
// each showing, so each showing starts a new edit session.
ApplicationWindow {
    id: settingsWindow
    objectName: "settingsWindow"
    // The window it opens over, centred on it.
    property Window mainWindow

    title: qsTr("Settings")
    maximumWidth: minimumWidth
    maximumHeight: minimumHeight
    color: Theme.paper
    font: Brand.font(Brand.Body, Font.Normal)

    function open() {
        if (!visible)
            fit.place()
        show()
        raise()
        requestActivate()
    }

    WindowFit {
        id: fit
        window: settingsWindow
        over: settingsWindow.mainWindow
        wantedSize: Qt.size(480, 440)
        minimumSize: Qt.size(480, 440)
    }

    Loader {
        anchors.fill: parent
        active: settingsWindow.visible
        sourceComponent: SettingsView {}
    }

    // Escape closes the window as its close button does: every change is already stored.
    // An open picker or dialog takes Escape first.
    Shortcut {
        sequence: "Escape"
        onActivated: settingsWindow.close()
    }
}
