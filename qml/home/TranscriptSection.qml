import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The Home page's transcript card: the live transcript line by line as speaker bubbles, a
// task from any one line, "Extract tasks" for the whole meeting, and before any transcript
// a hint with the way to the sample meeting.
HomeCard {
    id: section
    readonly property var vm: Home.vm
    readonly property TranscriptCard backend: Home.transcript
    readonly property var view: section.backend.view

    // Asks the window to show the meetings library.
    signal showMeetings()

    objectName: "transcriptCard"

    CardHeader {
        title: qsTr("2 · Transcript")
        symbol: "text.alignleft"
        helpText: qsTr("After you stop recording, your meeting is transcribed on-device and shown line-by-line, labeled You (your mic) or Call (everyone else). Click the ⊕ on any line to turn just that line into a task, or use “Extract tasks” to pull a whole to-do list from the conversation.")

        TintButton {
            objectName: "extractButton"
            text: section.view.extractTitle
            symbol: "sparkles"
            busy: section.view.extractBusy
            enabled: section.view.extractEnabled
            onClicked: section.backend.extractTasks()
            TourTarget { anchors.fill: parent; step: TourStep.Extract }
        }
    }

    Column {
        objectName: "transcriptRows"
        visible: section.view.hasRows
        spacing: 8
        Layout.fillWidth: true

        move: Transition {
            NumberAnimation { property: "y"; duration: 450; easing.type: Easing.OutQuad }
        }

        Repeater {
            model: section.backend.rows
            delegate: TranscriptRow {
                width: parent ? parent.width : 0
                onAddTask: segmentId => section.backend.addTask(segmentId)
            }
        }
    }

    ColumnLayout {
        objectName: "transcriptEmpty"
        visible: !section.view.hasRows
        spacing: 6
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8

        Text {
            text: qsTr("Your speaker-labeled transcript will appear here after you stop recording. Hover any line to turn it into a task.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.muted
            Layout.fillWidth: true
        }
        PressableButton {
            objectName: "sampleMeetingLink"
            visible: section.view.sampleLinkVisible
            color: Theme.accent
            onClicked: section.showMeetings()
            contentItem: RowLayout {
                spacing: 4
                Icon { symbol: "arrow.right.circle"; size: 11; color: Theme.accent }
                Text {
                    text: qsTr("See a finished example in Meetings — “Sample — Sprint planning”")
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.accent
                }
            }
        }
    }
}
