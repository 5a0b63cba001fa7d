import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvella.UI
import Quorvella.Views

// A tag the editor proposes (suggested from the meeting's words, or a common one); clicking
// applies it.
T.AbstractButton {
    id: chip
    property string tag
    property bool suggested: false
    readonly property color tint: Theme.tagColor(tag)

    objectName: (suggested ? "suggestedTag:" : "commonTag:") + tag
    text: tag
    Accessible.description: qsTr("Add this tag")
    // Qt Quick 6.4 leaves a button's press action unanswered (see PressableButton).
    Accessible.onPressAction: if (enabled) clicked()
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6

    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 3
            Icon {
                symbol: chip.suggested ? "sparkles" : "plus"
                size: Brand.font(Brand.Caption2).pixelSize
                color: chip.tint
            }
            Text {
                text: chip.tag
                textFormat: Text.PlainText
                font: Brand.font(Brand.Caption, Font.Normal)
                color: chip.tint
            }
        }
    }
    background: Rectangle {
        radius: height / 2
        FocusRing { control: chip; radius: height / 2 + 3 }
        color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, chip.suggested ? 0.12 : 0.06)
        border.width: 1
        border.color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, chip.suggested ? 0.6 : 0.35)
    }
}
