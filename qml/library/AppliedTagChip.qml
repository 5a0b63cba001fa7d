import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// An applied tag of the edited meeting, with its remove button.
Rectangle {
    id: chip
    property string tag
    signal removeClicked()
    readonly property color tint: Theme.tagColor(tag)

    objectName: "appliedTag:" + tag
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Text {
            text: chip.tag
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: chip.tint
        }
        PressableButton {
            objectName: "removeTag:" + chip.tag
            Accessible.name: qsTr("Remove tag %1").arg(chip.tag)
            contentItem: Icon { symbol: "xmark"; size: Brand.font(Brand.Caption2).pixelSize; color: chip.tint }
            onClicked: chip.removeClicked()
        }
    }
}
