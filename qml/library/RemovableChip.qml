import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// An entry of the edited meeting (an applied tag, an attendee) as a capsule in its colour,
// with a button that removes it. `removeName` says to assistive technology what the button
// removes.
Rectangle {
    id: chip
    property string text
    property color tint: Theme.accent
    property real fillOpacity: 0.12
    property string removeName
    property alias removeButton: removeButton
    property int markSize: Brand.font(Brand.Caption2).pixelSize
    property bool markBold: false
    signal removeClicked()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, fillOpacity)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Text {
            text: chip.text
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: chip.tint
        }
        PressableButton {
            id: removeButton
            Accessible.name: chip.removeName
            contentItem: Icon { symbol: "xmark"; size: chip.markSize; font.bold: chip.markBold; color: chip.tint }
            onClicked: chip.removeClicked()
        }
    }
}
