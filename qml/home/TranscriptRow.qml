import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Quorvella.UI
import Quorvella.Views

// One transcript line: the speaker's initial in a round avatar (brand gradient for the
// user's own lines, faint grey for the call's), the name and text in a bubble, and the
// button that turns the line into a task.
RowLayout {
    id: row
    required property string segmentId
    required property string displayName
    required property string initial
    required property bool isSelf
    required property string lineHtml

    signal addTask(string segmentId)

    objectName: "transcriptRow"
    spacing: 10

    Rectangle {
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        Layout.alignment: Qt.AlignTop
        radius: 12
        color: Theme.faint
        gradient: row.isSelf ? brandGradient : null

        Gradient {
            id: brandGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.accent }
            GradientStop { position: 0.5; color: Theme.accent2 }
            GradientStop { position: 1; color: Theme.accent3 }
        }
        Text {
            Accessible.ignored: true
            anchors.centerIn: parent
            text: row.initial
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption2, Font.Bold)
            color: "white"
        }
    }

    Item {
        id: bubble
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        implicitHeight: line.implicitHeight + 16

        // Rounded 14 everywhere but the top-leading corner (4), which points at the avatar,
        // over a faint shadow: plain rectangles, which every scene graph draws cheaply and
        // only when they change. The small corner is a rectangle of radius 4 seen through a
        // clip that hides all but that corner.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -2
            anchors.leftMargin: -1
            anchors.rightMargin: -1
            radius: 15
            color: Qt.rgba(0, 0, 0, 0.04)
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.surface
            border.color: Theme.line
            border.width: 1
        }
        Item {
            width: 14
            height: 14
            clip: true
            Rectangle {
                width: 28
                height: 28
                radius: 4
                color: Theme.surface
                border.color: Theme.line
                border.width: 1
            }
        }
        Text {
            id: line
            objectName: "transcriptLine"
            Accessible.role: Accessible.StaticText
            Accessible.name: Accessible.stripHtml(text)
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            text: row.lineHtml
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.ink
        }
    }

    Item { Layout.preferredWidth: 4 }

    PressableButton {
        objectName: "addTaskButton"
        Accessible.name: qsTr("Create a task from this line")
        Layout.alignment: Qt.AlignTop
        ToolTip.text: qsTr("Create a task from this line")
        onClicked: row.addTask(row.segmentId)
        contentItem: Icon { symbol: "plus.circle"; size: 16; color: Theme.accent }
    }
}
