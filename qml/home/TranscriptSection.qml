import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The Home page's transcript card: the live transcript line by line as speaker bubbles, a
// task from any one line, "Extract tasks" for the whole meeting, and before any transcript
// a hint with the way to the sample meeting.
Card {
    id: section
    readonly property TranscriptCard backend: Home.transcript
    readonly property var view: section.backend.view

    // The tallest the list of lines grows before it scrolls on its own.
    property real maxListHeight: 480

    // Asks the window to show the meetings library.
    signal showMeetings()

    objectName: "transcriptCard"

    CardHeader {
        title: qsTr("2 · Transcript")
        symbol: "text.alignleft"
        helpText: qsTr("After you stop recording, your meeting is transcribed on-device and shown line-by-line, labeled You (your mic) or Call (everyone else). Click the ⊕ on any line to turn just that line into a task, or use “Extract tasks” to pull a whole to-do list from the conversation.")

        BrandButton {
            objectName: "extractButton"
            prominent: true
            text: section.view.extractTitle
            symbol: "sparkles"
            busy: section.view.extractBusy
            enabled: section.view.extractEnabled
            onClicked: section.backend.extractTasks()
            TourTarget { anchors.fill: parent; step: TourStep.Extract }
        }
    }

    // The lines in a list of their own that scrolls once they outgrow `maxListHeight`: only
    // the rows in view (and a few around them) exist, so an hour's meeting costs
    // what a few minutes do. Lines that leave, as when a new recording clears the transcript,
    // fade out in their places before the hint returns.
    ListView {
        id: rows
        objectName: "transcriptRows"
        // While lines fade out the list keeps its height, so they fade inside the card. (A
        // view transition's own `running` does not fall back once it ran.) A removed line is
        // counted until its fade has ended and it is put away: on a busy machine the fade may not
        // have begun when the timer ends, and the list must not go under it.
        readonly property bool fading: leaving.running || linesLeaving > 0
        property int linesLeaving: 0
        readonly property bool scrolls: contentHeight > height
        Timer { id: leaving; interval: 450 }
        Connections {
            target: rows.model
            function onRowsRemoved() { leaving.restart() }
        }
        visible: section.view.hasRows || fading
        spacing: 8
        clip: true
        // Rows that scroll out are given the lines that scroll in, instead of being made anew.
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        Layout.fillWidth: true
        Layout.preferredHeight: fading ? height : Math.min(contentHeight, section.maxListHeight)
        model: section.backend.rows
        delegate: TranscriptRow {
            property bool removed: false
            function putAway() { if (removed && rows) { removed = false; --rows.linesLeaving } }
            width: rows.width - (rows.scrolls ? scrollBar.width : 0)
            onAddTask: segmentId => section.backend.addTask(segmentId)
            ListView.onRemove: { removed = true; ++rows.linesLeaving }
            ListView.onPooled: putAway()
            Component.onDestruction: putAway()
        }
        ScrollBar.vertical: ScrollBar { id: scrollBar; policy: rows.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        // A new transcript's lines fade in while moving up from 8 points below their places;
        // rows made later by scrolling show at once.
        populate: arriving
        add: arriving
        Transition {
            id: arriving
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 450; easing.type: Easing.OutQuad }
            NumberAnimation { property: "y"; from: arriving.ViewTransition.destination.y + 8; duration: 450; easing.type: Easing.OutQuad }
        }
        remove: Transition {
            NumberAnimation { property: "opacity"; to: 0; duration: leaving.interval; easing.type: Easing.OutQuad }
        }
        displaced: Transition {
            NumberAnimation { property: "y"; duration: 450; easing.type: Easing.OutQuad }
        }
    }

    ColumnLayout {
        objectName: "transcriptEmpty"
        visible: !section.view.hasRows && !rows.fading
        spacing: 6
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("Your speaker-labeled transcript will appear here after you stop recording. Hover any line to turn it into a task.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.muted
            Layout.fillWidth: true
        }
        PressableButton {
            objectName: "sampleMeetingLink"
            text: qsTr("See a finished example in Meetings — “Sample — Sprint planning”")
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
