import QtQuick
import QtQuick.Controls.Basic
import Quorvella.UI
import Quorvella.Views

// A switch in the shared look: an accent track with the knob on the right when on, a grey
// track with the knob on the left when off; faded while disabled.
Switch {
    id: control
    FocusRing { control: control }
    // The track's colour as drawn, for tests that check what the user sees.
    readonly property color trackColor: track.color

    font: Brand.font(Brand.Body, Font.Normal)
    spacing: 8
    indicator: Rectangle {
        id: track
        implicitWidth: 32
        implicitHeight: 18
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.line
        opacity: control.enabled ? 1 : 0.45
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: "white"
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x { enabled: !Motion.reduceMotion; NumberAnimation { duration: 120 } }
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
