import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// One saved meeting in the library's list; the whole row takes taps.
Rectangle {
    id: row
    required property string id
    required property string title
    required property string dateLine
    required property var rowTags
    required property bool selected
    required property bool unsaved
    signal tapped()

    objectName: "meetingRow:" + title
    implicitHeight: content.implicitHeight + 4
    radius: 6
    color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
    // The row the arrow keys are on, while the list has the keyboard.
    border.width: ListView.isCurrentItem && ListView.view.activeFocus ? 2 : 0
    border.color: Theme.accent

    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + dateLine
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: tapped()

    ColumnLayout {
        id: content
        objectName: "meetingRowLines"
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        spacing: 3

        Text {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            font: Brand.font(Brand.Callout, Font.DemiBold)
            color: row.selected ? Theme.accent : Theme.ink
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            Layout.fillWidth: true
            text: row.dateLine
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption2, Font.Normal)
            color: Theme.faint
            elide: Text.ElideRight
        }
        Text {
            objectName: "meetingUnsaved"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: row.unsaved
            text: qsTr("Not saved")
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption2, Font.Medium)
            color: Theme.live
        }
        Row {
            visible: row.rowTags.length > 0
            spacing: 4
            Repeater {
                model: row.rowTags
                delegate: TagChip {
                    required property string modelData
                    tag: modelData
                    interactive: false
                    horizontalPadding: 5
                    verticalPadding: 1
                }
            }
        }
    }

    TapHandler {
        onTapped: row.tapped()
    }
}
