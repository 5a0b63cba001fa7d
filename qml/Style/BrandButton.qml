import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The push button of every screen, in the platform's two looks: bordered (the title in ink,
// or in `textColor`, on the surface inside a hairline border) and prominent (a white title on
// the tint). `large` is the large control size; otherwise the button fits its title. While
// `busy` a small spinner stands in place of the symbol.
Button {
    id: control
    property string symbol
    property bool prominent: false
    property bool large: false
    property bool busy: false
    property bool destructive: false
    property color tint: Theme.accent
    property color textColor: prominent ? "white" : destructive ? Theme.live : Theme.ink
    property color symbolColor: textColor
    property int textStyle: Brand.Body
    property string tooltip

    hoverEnabled: true
    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 600
    FocusRing { control: control; radius: control.large ? 10 : 8 }
    padding: 6
    leftPadding: 12
    rightPadding: 12
    implicitHeight: large ? 36 : implicitContentHeight + topPadding + bottomPadding
    font: Brand.font(textStyle, prominent ? Font.DemiBold : Font.Medium)
    opacity: enabled ? 1 : 0.45

    contentItem: RowLayout {
        spacing: 6
        Item { Layout.fillWidth: true }
        Spinner {
            objectName: "busySpinner"
            visible: control.busy
            color: control.symbolColor
        }
        Icon {
            visible: !control.busy && control.symbol.length > 0
            symbol: control.symbol
            size: control.font.pixelSize + 1
            color: control.symbolColor
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.textColor
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: control.large ? 8 : 6
        color: control.prominent ? Qt.darker(control.tint, control.down ? 1.2 : 1)
                                 : control.down ? Theme.sunk : Theme.surface
        border.color: control.prominent ? "transparent" : Theme.line
        border.width: 1
    }
}
