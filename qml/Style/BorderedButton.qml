import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The bordered button: ink text on the surface with a hairline border, an optional icon. A
// destructive one (deleting, throwing edits away) has its text in the warning red.
Button {
    id: control
    property string symbol
    property bool destructive: false
    property color textColor: destructive ? Theme.live : Theme.ink
    property color symbolColor: textColor
    property int controlHeight: 36

    implicitHeight: controlHeight
    font: Brand.font(Brand.Body, Font.Medium)
    contentItem: RowLayout {
        spacing: 8
        opacity: control.enabled ? 1 : 0.45
        Item { Layout.fillWidth: true }
        Icon { visible: control.symbol.length > 0; symbol: control.symbol; color: control.symbolColor; size: 16 }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.textColor
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: 8
        color: control.down ? Theme.sunk : Theme.surface
        border.color: Theme.line
    }
}
