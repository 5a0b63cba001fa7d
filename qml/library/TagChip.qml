import QtQuick
import QtQuick.Templates as T
import Quorvella.UI
import Quorvella.Views

// A tag filter's chip: the tag in its colour, a toggle filled while selected.
T.AbstractButton {
    id: chip
    property string tag
    property bool selected: false

    readonly property color tint: Theme.tagColor(tag)

    text: tag
    Accessible.checkable: true
    Accessible.checked: selected
    // Qt Quick 6.4 leaves a button's press action unanswered (see PressableButton).
    Accessible.onPressAction: clicked()
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding

    contentItem: Text {
        id: label
        text: chip.tag
        textFormat: Text.PlainText
        font: Brand.font(Brand.Caption2, chip.selected ? Font.DemiBold : Font.Normal)
        color: chip.selected ? "white" : chip.tint
    }
    background: Rectangle {
        radius: height / 2
        FocusRing { control: chip; radius: height / 2 + 3 }
        color: chip.selected ? chip.tint : Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.15)
    }
}
