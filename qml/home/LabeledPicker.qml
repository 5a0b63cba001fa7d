import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A menu picker with its title in front, as the queue's three pickers show them.
RowLayout {
    id: picker
    property string title
    property alias model: box.model
    property alias selectedIndex: box.selectedIndex
    signal picked(int index)

    spacing: 6

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: picker.title
        textFormat: Text.PlainText
        font: Brand.font(Brand.Body, Font.Normal)
        color: picker.enabled ? Theme.ink : Theme.faint
    }
    // As wide as its widest entry where the row has the room; narrower, it shortens the
    // value it shows.
    Picker {
        id: box
        objectName: picker.objectName + "Box"
        Accessible.name: picker.title
        implicitContentWidthPolicy: ComboBox.WidestText
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        Layout.minimumWidth: Math.min(implicitWidth, 90)
        onPicked: index => picker.picked(index)
    }
}
