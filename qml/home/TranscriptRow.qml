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

    // A new line fades in while moving up from 8 points below its place.
    opacity: 0
    transform: Translate { id: shift; y: 8 }
    ParallelAnimation {
        running: true
        NumberAnimation { target: row; property: "opacity"; to: 1; duration: 450; easing.type: Easing.OutQuad }
        NumberAnimation { target: shift; property: "y"; to: 0; duration: 450; easing.type: Easing.OutQuad }
    }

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

        // Rounded 14 everywhere but the top-leading corner (4), which points at the avatar, over
        // a faint shadow. The canvas reaches past the bubble so the shadow has room; a shadow of
        // its own per line would cost every row its own layers.
        Canvas {
            readonly property int spill: 4
            anchors.fill: parent
            anchors.margins: -spill
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                const w = width - 2 * spill - 1, h = height - 2 * spill - 1, small = 4, big = 14
                ctx.reset()
                ctx.translate(spill + 0.5, spill + 0.5)
                ctx.beginPath()
                ctx.moveTo(small, 0)
                ctx.arcTo(w, 0, w, h, big)
                ctx.arcTo(w, h, 0, h, big)
                ctx.arcTo(0, h, 0, 0, big)
                ctx.arcTo(0, 0, w, 0, small)
                ctx.closePath()
                ctx.shadowColor = Qt.rgba(0, 0, 0, 0.04)
                ctx.shadowBlur = 3
                ctx.shadowOffsetY = 1
                ctx.fillStyle = Theme.surface
                ctx.fill()
                ctx.shadowColor = "transparent"
                ctx.strokeStyle = Theme.line
                ctx.lineWidth = 1
                ctx.stroke()
            }
        }
        Text {
            id: line
            objectName: "transcriptLine"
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
