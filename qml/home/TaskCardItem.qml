import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// One queued task: its title, type and priority edited in place, its description, source
// line and assignee, and delete and push; once pushed, the title locks and "Pushed" links to
// the ticket.
InsetCard {
    id: card
    required property TaskQueueCard backend
    required property string taskId
    required property string title
    required property string description
    required property string assigneeName
    required property int typeIndex
    required property int priorityIndex
    required property string sourceText
    required property bool pushed
    required property bool isPushing
    required property string ticketLink

    objectName: "taskCard"
    opacity: pushed ? 0.7 : 1
    // A new card fades in.
    NumberAnimation on opacity { from: 0; to: card.pushed ? 0.7 : 1; duration: Motion.easeOutDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        TextField {
            objectName: "taskTitleField"
            text: card.title
            placeholderText: qsTr("Title")
            Accessible.name: placeholderText
            enabled: !card.pushed
            font: Brand.font(Brand.Body, Font.Normal)
            Layout.fillWidth: true
            onTextEdited: card.backend.setTitle(card.taskId, text)
        }
        Picker {
            objectName: "taskTypePicker"
            Accessible.name: qsTr("Type")
            model: card.backend.typeChoices
            selectedIndex: card.typeIndex
            Layout.preferredWidth: 110
            onPicked: index => card.backend.setType(card.taskId, index)
        }
        Picker {
            objectName: "taskPriorityPicker"
            Accessible.name: qsTr("Priority")
            model: card.backend.priorityChoices
            selectedIndex: card.priorityIndex
            Layout.preferredWidth: 110
            onPicked: index => card.backend.setPriority(card.taskId, index)
        }
    }

    Text {
        objectName: "taskDescription"
        visible: card.description.length > 0
        text: card.description
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font: Brand.font(Brand.Caption, Font.Normal)
        color: Theme.muted
        Layout.fillWidth: true
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true

        SymbolLabel {
            objectName: "taskSource"
            visible: text.length > 0
            symbol: "quote.bubble"
            symbolSize: 10
            text: card.sourceText
            font: Brand.font(Brand.Caption2, Font.Normal)
            color: Theme.muted
        }
        SymbolLabel {
            objectName: "taskAssignee"
            visible: text.length > 0
            symbol: "person"
            symbolSize: 10
            text: card.assigneeName
            font: Brand.font(Brand.Caption2, Font.Normal)
            color: Theme.muted
        }
        Item { Layout.fillWidth: true }

        BrandButton {
            objectName: "ticketLinkButton"
            visible: card.pushed && card.ticketLink.length > 0
            text: qsTr("Pushed")
            symbol: "checkmark.circle.fill"
            textColor: Theme.accent
            onClicked: card.backend.openTicket(card.taskId)
        }
        SymbolLabel {
            objectName: "pushedLabel"
            visible: card.pushed && card.ticketLink.length === 0
            symbol: "checkmark.circle.fill"
            text: qsTr("Pushed")
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.accent
        }
        PressableButton {
            objectName: "deleteTaskButton"
            visible: !card.pushed
            Accessible.name: qsTr("Delete")
            onClicked: card.backend.deleteTask(card.taskId)
            contentItem: Icon { symbol: "trash"; size: 14; color: Theme.muted }
        }
        BrandButton {
            objectName: "pushButton"
            prominent: true
            visible: !card.pushed
            text: card.backend.view.pushTitle
            symbol: "paperplane.fill"
            // One click makes one ticket: the button waits for its push to finish, in every phase.
            enabled: card.backend.view.pushEnabled && !card.isPushing
            onClicked: card.backend.push(card.taskId)
        }
    }
}
