import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The buttons at the trailing end of the window's top edge: "Ask AI" opens the assistant
// sheet; the getting-started checklist button sits beside it.
RowLayout {
    id: buttons
    signal askAI()
    spacing: 8

    BorderedButton {
        objectName: "askAIButton"
        text: qsTr("Ask AI")
        symbol: "sparkles"
        symbolColor: Theme.accent
        controlHeight: 28
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Ask the on-device assistant about your meeting")
        onClicked: buttons.askAI()
    }
    Item {
        objectName: "gettingStartedButton"
        implicitWidth: 28
        implicitHeight: 28
        Layout.rightMargin: 12
    }
}
