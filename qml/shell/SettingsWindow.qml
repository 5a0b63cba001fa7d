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
    title: qsTr("Settings")
    width: 480
    height: 440
    minimumWidth: 480
    maximumWidth: 480
    minimumHeight: 440
    maximumHeight: 440
    color: Theme.paper
    font: Brand.font(Brand.Body, Font.Normal)

    function open() {
        show()
        raise()
        requestActivate()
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
