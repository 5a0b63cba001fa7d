import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The Home page's task queue: the tracker, project and default-assignee pickers, and one
// editable card per queued task with its push and delete.
Card {
    id: section
    readonly property TaskQueueCard backend: Home.queue
    readonly property var view: section.backend.view

    objectName: "queueCard"

    CardHeader {
        title: qsTr("3 · Task queue")
        symbol: "checklist"
        helpText: qsTr("Tasks found in the meeting appear here — edit the title, type, priority and assignee. Pick a tracker (Linear, Jira, or GitHub) and a project, then push each task. Nothing is sent until you click Push.")

        Text {
            objectName: "taskCount"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: section.view.countVisible
            text: section.view.countText
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.muted
        }
    }

    // The pickers share the row's width, each at most as wide as its widest entry.
    RowLayout {
        spacing: 12
        Layout.fillWidth: true

        LabeledPicker {
            objectName: "trackerPicker"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            title: qsTr("Tracker")
            model: section.backend.trackerChoices
            selectedIndex: section.view.trackerIndex
            onPicked: index => section.backend.chooseTracker(index)
        }
        LabeledPicker {
            objectName: "projectPicker"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            title: section.view.projectTitle
            model: section.view.projectChoices
            selectedIndex: section.view.projectIndex
            enabled: section.view.projectEnabled
            onPicked: index => section.backend.chooseProject(index)
        }
        LabeledPicker {
            objectName: "assigneePicker"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            title: qsTr("Default assignee")
            model: section.view.assigneeChoices
            selectedIndex: section.view.assigneeIndex
            enabled: section.view.assigneeEnabled
            onPicked: index => section.backend.chooseAssignee(index)
        }
        Item { Layout.fillWidth: true }
    }

    // The cards of an earlier extraction, or a deleted card, fade out in their places before
    // another body takes the list's room.
    ListView {
        id: taskList
        objectName: "taskList"
        // While cards fade out the list keeps its height, so they fade inside the card. A removed
        // card is counted until its fade has ended and it is gone: on a busy machine the fade may
        // not have begun when the timer ends, and the list must not shrink under it.
        readonly property bool fading: leaving.running || cardsLeaving > 0
        property int cardsLeaving: 0
        Timer { id: leaving; interval: Motion.easeOutDuration }
        Connections {
            target: taskList.model
            function onRowsRemoved() { leaving.restart() }
        }
        visible: section.view.body === HomeCards.Tasks || fading
        spacing: 12
        Layout.fillWidth: true
        Layout.preferredHeight: fading ? height : contentHeight
        interactive: false
        model: section.backend.cards
        delegate: TaskCardItem {
            property bool removed: false
            width: ListView.view ? ListView.view.width : 0
            backend: section.backend
            ListView.onRemove: { removed = true; ++taskList.cardsLeaving }
            Component.onDestruction: if (removed && taskList) --taskList.cardsLeaving
        }

        remove: Transition {
            NumberAnimation { property: "opacity"; to: 0; duration: Motion.easeOutDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }
        }
        // The cards below a deleted one move up.
        displaced: Transition {
            NumberAnimation { property: "y"; duration: Motion.easeOutDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }
        }
    }

    RowLayout {
        objectName: "extractingRow"
        visible: section.view.body === HomeCards.Extracting && !taskList.fading
        spacing: 8
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        Spinner {}
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: section.view.extractingText
            textFormat: Text.PlainText
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.muted
        }
    }

    RowLayout {
        objectName: "noTasksFound"
        visible: section.view.body === HomeCards.NoneFound && !taskList.fading
        spacing: 6
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        Icon { symbol: "checkmark.circle"; size: 12; color: Theme.muted }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("No actionable tasks found in this meeting.")
            textFormat: Text.PlainText
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.muted
        }
    }

    Text {
        objectName: "queueExplainer"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: section.view.body === HomeCards.Explainer && !taskList.fading
        text: qsTr("Tasks extracted from the meeting will appear here — titles, priorities, types, and assignees written locally. Review, then push each to your tracker.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Brand.font(Brand.Callout, Font.Normal)
        color: Theme.muted
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
    }
}
