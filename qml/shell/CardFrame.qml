import QtQuick
import Quorvella.UI
import Quorvella.Views

// The sign-in screen's card: 360 wide, padded 28, on the surface in a rounded rectangle
// with a hairline outline and a soft shadow below it.
Item {
    id: frame
    default property alias content: stack.data
    width: 360
    height: stack.implicitHeight + 56

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        radius: 20
        color: "black"
        opacity: 0.06
    }
    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Theme.surface
        border.color: Theme.line
        border.width: 1
    }
    Column {
        id: stack
        x: 28
        y: 28
        width: parent.width - 56
        spacing: 14
    }
}
