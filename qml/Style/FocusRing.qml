import QtQuick
import QtQuick.Templates as T
import Quorvella.UI

// The focus ring of a custom control: an accent outline just outside it while it has the
// keyboard's focus (Tab, a shortcut), and while it holds the focus the user works the keyboard
// on; not after a click until a key is pressed. `control` may be a plain item, which knows
// only that it holds the focus.
Rectangle {
    required property Item control

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: 6
    // KeyboardUse is read first, so that the first ring drawn starts it listening.
    visible: (KeyboardUse.active || control.visualFocus === true) && control.activeFocus
    color: "transparent"
    border.color: Theme.accent
    border.width: 2
}
