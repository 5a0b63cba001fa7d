import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The prominent button: white text on the accent, large control size, an optional white
// spinner before the title while `busy`.
Button {
    id: control
    property bool busy: false
    property string symbol
    property color tint: Theme.accent

    implicitHeight: 36
    font: Brand.font(Brand.Body, Font.DemiBold)
    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Spinner {
            objectName: "busySpinner"
            visible: control.busy
            color: "white"
            size: 14
        }
        Icon { visible: control.symbol.length > 0; color: "white"; size: 14; symbol: control.symbol }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: "white"
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: 8
        color: control.tint
        opacity: control.enabled ? (control.down ? 0.85 : 1) : 0.45
    }
}
