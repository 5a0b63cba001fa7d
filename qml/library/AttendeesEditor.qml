import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The edited meeting's attendees, a field for another one, and how the transcript names them.
ColumnLayout {
    id: root
    required property var editor
    spacing: 8

    RowLayout {
        spacing: 6
        SectionLabel { title: "Attendees" }
    }
    FlowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        spacing: 6
        Repeater {
            model: root.editor.attendees
            delegate: RemovableChip {
                required property string modelData
                objectName: "attendee:" + modelData
                // Read as the attendee's name; the remove button follows inside it.
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData
                text: modelData
                removeButton.objectName: "removeAttendee:" + modelData
                removeName: qsTr("Remove attendee %1").arg(modelData)
                markSize: 8
                markBold: true
                onRemoveClicked: root.editor.removeAttendee(modelData)
            }
        }
        MeetingField {
            objectName: "newAttendeeField"
            implicitWidth: 110
            placeholderText: "Add attendee…"
            Accessible.name: placeholderText
            font: Brand.font(Brand.Caption, Font.Normal)
            leftPadding: 2
            rightPadding: 2
            topPadding: 3
            bottomPadding: 3
            background: Item {}
            editor: root.editor
            value: root.editor.newAttendee
            onTextEdited: root.editor.newAttendee = text
            onAccepted: root.editor.addAttendee()
        }
    }
    Text {
        objectName: "namingHint"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        text: root.editor.namingHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Brand.font(Brand.Caption2, Font.Normal)
        color: Theme.faint
    }
}
