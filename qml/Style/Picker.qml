import QtQuick
import QtQuick.Controls.Basic
import Quorvella.UI

// The menu picker of every screen. Its entries can come from outside (a tracker's projects
// and people), so the shown value and every entry of the list are plain text, never markup.
// What it shows follows its choices and the stored selection, whichever arrives last: with
// `valueRole` set, the entry whose value is `value`; otherwise the entry at `selectedIndex`.
// A choice of the user is reported by `picked`; the caller stores it, and the picker then
// shows what was stored.
ComboBox {
    id: control

    property var value
    property int selectedIndex: -1
    signal picked(int index, var value)

    function showStored() {
        currentIndex = valueRole.length > 0 ? indexOfValue(value) : selectedIndex
    }

    font: Brand.font(Brand.Body, Font.Normal)

    onValueChanged: showStored()
    onSelectedIndexChanged: showStored()
    onModelChanged: showStored()
    onCountChanged: showStored()
    Component.onCompleted: showStored()
    onActivated: index => {
        picked(index, valueRole.length > 0 ? valueAt(index) : index)
        showStored()
    }

    // A text input lets the picker measure its widest entry; the text over it shows the value,
    // shortened with an ellipsis where the picker is narrower. Neither reads markup.
    contentItem: TextInput {
        id: measure
        leftPadding: control.mirrored ? 1 : 12
        rightPadding: control.mirrored ? 12 : 1
        text: control.displayText
        // Only measures: the pointer and the keys go to the picker.
        enabled: false
        readOnly: true
        autoScroll: false
        font: control.font
        color: "transparent"
        verticalAlignment: TextInput.AlignVCenter

        Text {
            objectName: "pickerValue"
            anchors.fill: parent
            leftPadding: measure.leftPadding
            rightPadding: measure.rightPadding
            text: control.displayText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: control.font
            color: control.enabled ? Theme.ink : Theme.faint
            verticalAlignment: Text.AlignVCenter
        }
    }

    // The box as the Basic style draws it, but its focus is the shared ring: shown after a
    // click too once a key is pressed, not only after Tab.
    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 40
        color: control.down ? control.palette.mid : control.palette.button
        visible: !control.flat || control.down
    }
    FocusRing { control: control; radius: 3 }

    delegate: ItemDelegate {
        id: entry
        required property int index

        width: ListView.view ? ListView.view.width : implicitWidth
        text: control.textAt(index)
        font.family: control.font.family
        font.pixelSize: control.font.pixelSize
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled

        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            font: entry.font
            color: Theme.ink
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        // The entry under the pointer or the keys gets the hover colour of rows; its text stays ink.
        background: Rectangle {
            color: entry.highlighted || entry.down ? Theme.sunk : Theme.surface
        }
    }
}
