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

    BrandButton {
        objectName: "askAIButton"
        text: qsTr("Ask AI")
        symbol: "sparkles"
        symbolColor: Theme.accent
        implicitHeight: 28
        tooltip: qsTr("Ask the on-device assistant about your meeting")
        onClicked: buttons.askAI()
    }
    GettingStartedButton {
        Layout.rightMargin: 12
    }
}
