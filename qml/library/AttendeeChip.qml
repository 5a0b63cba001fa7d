import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// An attendee of the edited meeting, with its remove button.
Rectangle {
    id: chip
    property string name
    signal removeClicked()

    objectName: "attendee:" + name
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Text {
            text: chip.name
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.accent
        }
        PressableButton {
            objectName: "removeAttendee:" + chip.name
            Accessible.name: qsTr("Remove attendee %1").arg(chip.name)
            contentItem: Icon { symbol: "xmark"; size: 8; font.bold: true; color: Theme.accent }
            onClicked: chip.removeClicked()
        }
    }
}
