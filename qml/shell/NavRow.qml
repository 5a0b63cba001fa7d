import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// One section row of the sidebar: icon and label, accent when selected, sunk while hovered;
// the whole row width takes clicks. In the rail it shrinks to a 36 × 36 icon square.
PressableButton {
    id: row
    required property var section // {section, label, symbol, help, railHelp, tourStep}
    required property bool selected
    required property bool rail
    signal picked(int section)

    objectName: "navRow" + section.label
    text: section.label
    Accessible.selectable: true
    Accessible.selected: selected
    pressScale: 1
    implicitWidth: rail ? 36 : 200
    implicitHeight: 36
    ToolTip.text: rail ? section.railHelp : section.help
    onClicked: picked(section.section)

    contentItem: RowLayout {
        spacing: 10
        Icon {
            symbol: row.section.symbol
            size: 16
            color: row.selected ? Theme.accent : Theme.ink
            Layout.preferredWidth: 20
        }
        Text {
            objectName: "navLabel"
            visible: !row.rail
            text: row.section.label
            textFormat: Text.PlainText
            font: Brand.font(Brand.Callout, row.selected ? Font.DemiBold : Font.Normal)
            color: row.selected ? Theme.accent : Theme.ink
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    leftPadding: 8
    rightPadding: 8
    // Only the hover eases in and out; a selection shows at once.
    background: Rectangle {
        property color hoverFill: row.hovering ? Theme.sunk : "transparent"
        Behavior on hoverFill { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        radius: 8
        color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : hoverFill
    }

    TourTarget {
        anchors.fill: parent
        visible: row.section.tourStep >= 0
        step: row.section.tourStep
    }
}
