import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A button with its symbol and title: filled with the tint ("bordered prominent"), or
// outlined in it ("bordered"); with a small spinner in place of the symbol while busy.
Button {
    id: control
    property string symbol
    property color tint: Theme.accent
    property bool prominent: true
    property bool busy: false
    property int textStyle: Brand.Body
    property string tooltip

    hoverEnabled: true
    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 600
    padding: 6
    leftPadding: 12
    rightPadding: 12
    font: Brand.font(textStyle, Font.Medium)
    opacity: enabled ? 1 : 0.45

    contentItem: RowLayout {
        spacing: 6
        Spinner {
            visible: control.busy
            color: control.prominent ? "white" : control.tint
        }
        Icon {
            visible: !control.busy && control.symbol.length > 0
            symbol: control.symbol
            size: control.font.pixelSize + 1
            color: control.prominent ? "white" : control.tint
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.prominent ? "white" : control.tint
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
        }
    }
    background: Rectangle {
        radius: 6
        color: control.prominent ? Qt.darker(control.tint, control.down ? 1.2 : 1) : (control.down ? Theme.sunk : Theme.surface)
        border.color: control.prominent ? "transparent" : Theme.line
        border.width: 1
    }
}
