import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvella.UI
import Quorvella.Views

// One way to hand the meeting on: an icon and a title on a full-width card.
T.AbstractButton {
    id: row
    property string title
    property string symbol

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 20
    text: title
    // Qt Quick 6.4 leaves a button's press action unanswered (see PressableButton).
    Accessible.onPressAction: if (enabled) clicked()
    FocusRing { control: row; radius: 11 }
    contentItem: Item {
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Icon { symbol: row.symbol; size: Brand.font(Brand.Callout).pixelSize; color: Theme.ink }
            Text {
                text: row.title
                textFormat: Text.PlainText
                font: Brand.font(Brand.Callout, Font.Normal)
                color: Theme.ink
            }
            Item { Layout.fillWidth: true }
            Icon { symbol: "chevron.right"; size: Brand.font(Brand.Caption).pixelSize; color: Theme.faint }
        }
    }
    background: Rectangle {
        radius: 10
        color: row.down ? Theme.sunk : Theme.surface
        border.color: Theme.line
        border.width: 1
    }
}
