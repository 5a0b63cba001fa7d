import QtQuick
import Quorvella.UI
import Quorvella.Views

// A line of text that opens something, as a web link does: reached with Tab, followed with a
// click, Return or Space, and read as a link. An item and not a button: Qt Quick 6.4 reads every
// button as a push button, whatever role it is given.
Item {
    id: link
    property alias text: label.text
    property alias font: label.font
    property alias color: label.color
    signal clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()

    Text {
        id: label
        textFormat: Text.PlainText
        color: Theme.accent
    }
    TapHandler { onTapped: link.clicked() }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing { control: link }
}
