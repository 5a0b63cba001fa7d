import QtQuick
import QtQuick.Controls.Basic
import Quorvella.UI
import Quorvella.Views

// A check box in the shared look, sized to the text beside it: an accent box with a white
// check mark when checked, a bordered white box otherwise; box and text faded while disabled.
CheckBox {
    id: control
    FocusRing { control: control }
    // The box's fill as drawn, for tests that check what the user sees.
    readonly property color boxColor: box.color

    font: Brand.font(Brand.Body, Font.Normal)
    spacing: 6
    padding: 2
    indicator: Rectangle {
        id: box
        implicitWidth: 14
        implicitHeight: 14
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 3
        color: control.checked ? Theme.accent : Theme.surface
        border.color: control.checked ? Theme.accent : Theme.faint
        opacity: control.enabled ? 1 : 0.45
        Icon {
            anchors.centerIn: parent
            visible: control.checked
            symbol: "checkmark"
            size: 11
            color: "white"
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.ink
        opacity: control.enabled ? 1 : 0.45
        verticalAlignment: Text.AlignVCenter
    }
}
