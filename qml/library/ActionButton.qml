import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A bordered button tinted with the accent colour; while `busy` it shows a small spinner.
Button {
    id: button
    property string symbol
    property bool busy: false

    font: Brand.font(Brand.Caption, Font.Normal)
    hoverEnabled: true
    ToolTip.visible: ToolTip.text.length > 0 && hovered
    ToolTip.delay: 600
    contentItem: Item {
        implicitWidth: busy ? spinner.implicitWidth : label.implicitWidth
        implicitHeight: Math.max(label.implicitHeight, 16)
        RowLayout {
            id: label
            visible: !button.busy
            anchors.centerIn: parent
            spacing: 4
            Icon { symbol: button.symbol; size: button.font.pixelSize; color: Theme.accent }
            Text { text: button.text; textFormat: Text.PlainText; font: button.font; color: Theme.accent }
        }
        Spinner {
            id: spinner
            objectName: button.objectName + ":busy"
            visible: button.busy
            anchors.centerIn: parent
            color: Theme.accent
        }
    }
    background: Rectangle {
        radius: 6
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, button.down ? 0.2 : 0.1)
        border.width: 1
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
        opacity: button.enabled ? 1 : 0.5
    }
}
