import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The edited meeting's tags, a field for a new one, and the SUGGESTED and COMMON proposals.
ColumnLayout {
    id: root
    required property var editor
    spacing: 8

    SectionLabel { title: "Tags" }
    FlowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        spacing: 6
        Repeater {
            model: root.editor.tags
            delegate: RemovableChip {
                required property string modelData
                objectName: "appliedTag:" + modelData
                // Read as its tag; its remove button follows inside it.
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData
                text: modelData
                tint: Theme.tagColor(modelData)
                fillOpacity: 0.15
                removeButton.objectName: "removeTag:" + modelData
                removeName: qsTr("Remove tag %1").arg(modelData)
                onRemoveClicked: root.editor.removeTag(modelData)
            }
        }
        MeetingField {
            objectName: "newTagField"
            implicitWidth: 90
            placeholderText: "Add tag…"
            Accessible.name: placeholderText
            font: Brand.font(Brand.Caption, Font.Normal)
            leftPadding: 2
            rightPadding: 2
            topPadding: 3
            bottomPadding: 3
            background: Item {}
            editor: root.editor
            value: root.editor.newTag
            onTextEdited: root.editor.newTag = text
            onAccepted: root.editor.addTag()
        }
    }

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: root.editor.suggestedTags.length > 0
        text: "SUGGESTED"
        textFormat: Text.PlainText
        font: Brand.font(Brand.Caption2, Font.Bold)
        color: Theme.accent
    }
    FlowLayout {
        visible: root.editor.suggestedTags.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        spacing: 6
        Repeater {
            model: root.editor.suggestedTags
            delegate: ProposedTagChip {
                required property string modelData
                tag: modelData
                suggested: true
                onClicked: root.editor.applyTag(modelData)
            }
        }
    }

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: root.editor.commonTags.length > 0
        text: "COMMON"
        textFormat: Text.PlainText
        font: Brand.font(Brand.Caption2, Font.Bold)
        color: Theme.faint
    }
    FlowLayout {
        visible: root.editor.commonTags.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        spacing: 6
        Repeater {
            model: root.editor.commonTags
            delegate: ProposedTagChip {
                required property string modelData
                tag: modelData
                onClicked: root.editor.applyTag(modelData)
            }
        }
    }
}
