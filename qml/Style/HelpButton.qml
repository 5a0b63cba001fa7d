import QtQuick
import QtQuick.Controls
import Quorvella.UI
import Quorvella.Views

// The small question mark after a card's title: its text as a tooltip on hover and, on a
// click, in a popover under the button. A second click closes it again.
PressableButton {
    id: help
    property string helpText
    readonly property bool show: popover.opened

    objectName: "helpButton"
    Accessible.name: qsTr("Help")
    ToolTip.text: helpText

    contentItem: Icon { symbol: "questionmark.circle"; size: 13; color: Theme.faint }
    onClicked: popover.opened ? popover.close() : popover.open()

    Popup {
        id: popover
        objectName: "helpPopover"
        y: help.height
        width: 300
        padding: 14
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle { color: Theme.surface; border.color: Theme.line; radius: 8 }
        PopupFocus { popup: popover }
        // Takes the keyboard, so a reader reads the help and Escape closes it.
        contentItem: Text {
            activeFocusOnTab: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: help.helpText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.ink
        }
    }
}
