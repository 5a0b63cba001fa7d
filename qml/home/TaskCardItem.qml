import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// One queued task: its title, type and priority edited in place, its description, source
// line and assignee, and delete and push; once pushed, the title locks and "Pushed" links to
// the ticket.
Item {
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
    required property string ticketLink

    objectName: "taskCard"
    implicitHeight: column.implicitHeight + 24
    opacity: pushed ? 0.7 : 1
    // A new card fades in.
    NumberAnimation on opacity { from: 0; to: card.pushed ? 0.7 : 1; duration: Motion.easeOutDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeOut }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.sunk
        border.color: Theme.line
        border.width: 1
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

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

            RowLayout {
                visible: card.sourceText.length > 0
                spacing: 4
                Icon { symbol: "quote.bubble"; size: 10; color: Theme.muted }
                Text {
                    objectName: "taskSource"
                    text: card.sourceText
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption2, Font.Normal)
                    color: Theme.muted
                }
            }
            RowLayout {
                visible: card.assigneeName.length > 0
                spacing: 4
                Icon { symbol: "person"; size: 10; color: Theme.muted }
                Text {
                    objectName: "taskAssignee"
                    text: card.assigneeName
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption2, Font.Normal)
                    color: Theme.muted
                }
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
            RowLayout {
                objectName: "pushedLabel"
                visible: card.pushed && card.ticketLink.length === 0
                spacing: 4
                Icon { symbol: "checkmark.circle.fill"; size: 12; color: Theme.accent }
                Text {
                    text: qsTr("Pushed")
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Callout, Font.Normal)
                    color: Theme.accent
                }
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
                enabled: card.backend.view.pushEnabled
                onClicked: card.backend.push(card.taskId)
            }
        }
    }
}
