import QtQuick
import Quorvella.UI
import Quorvella.Views

// The sunk rounded fill behind a footer control while the pointer is over it.
Rectangle {
    property bool hovering: false
    radius: 6
    color: hovering ? Theme.sunk : "transparent"
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
}
