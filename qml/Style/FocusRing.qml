import QtQuick
import QtQuick.Templates as T
import Quorvella.UI

// The focus ring of a custom control: an accent outline just outside it while it has the
// keyboard's focus (Tab, a shortcut), never after a click.
Rectangle {
    required property T.Control control

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: 6
    visible: control.visualFocus
    color: "transparent"
    border.color: Theme.accent
    border.width: 2
}
