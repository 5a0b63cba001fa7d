import QtQuick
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

    // A column with its width given, not a layout: each line is laid out once, at its width.
    Column {
        id: content
        objectName: "meetingRowLines"
        x: 10
        y: 2
        width: row.width - 20
        spacing: 3

        Text {
            width: content.width
            text: row.title
            textFormat: Text.PlainText
            font: Brand.font(Brand.Callout, Font.DemiBold)
            color: row.selected ? Theme.accent : Theme.ink
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            width: content.width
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
            // The tags in their colours, as the filter shows them; only shown here.
            Repeater {
                model: row.rowTags
                delegate: Rectangle {
                    required property string modelData
                    readonly property color tint: Theme.tagColor(modelData)
                    implicitWidth: tagText.implicitWidth + 10
                    implicitHeight: tagText.implicitHeight + 2
                    radius: height / 2
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                    Text {
                        id: tagText
                        x: 5
                        y: 1
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font: Brand.font(Brand.Caption2, Font.Normal)
                        color: parent.tint
                    }
                }
            }
        }
    }

    TapHandler {
        onTapped: row.tapped()
    }
}
