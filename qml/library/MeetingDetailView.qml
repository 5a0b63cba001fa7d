import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The editor of one saved meeting. Every edit goes straight to the stored meeting; there is
// no Save button.
Item {
    id: root
    required property var vm
    required property string meetingId
    readonly property alias exportSheet: exportSheet
    readonly property alias deleteDialog: deleteConfirm

    objectName: "meetingEditor"

    MeetingEditorBackend {
        id: editor
        vm: root.vm
        meetingId: root.meetingId
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            width: scroll.availableWidth - 40
            x: 20
            y: 20
            spacing: 16

            TextField {
                objectName: "titleField"
                Layout.fillWidth: true
                placeholderText: "Meeting title"
                Accessible.name: placeholderText
                text: editor.title
                font: Brand.font(Brand.Title2, Font.Bold)
                color: Theme.ink
                background: Item {}
                leftPadding: 0
                onTextEdited: editor.title = text
            }

            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                RowLayout {
                    visible: editor.hasPlatform
                    spacing: 4
                    Icon { symbol: "video"; size: Brand.font(Brand.Caption).pixelSize; color: Theme.muted }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: editor.platform
                        textFormat: Text.PlainText
                        font: Brand.font(Brand.Caption, Font.Normal)
                        color: Theme.muted
                    }
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: editor.dateText
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.muted
                }
                Item { Layout.fillWidth: true }
                IconTextButton {
                    objectName: "shareButton"
                    symbol: "square.and.arrow.up"
                    text: "Share"
                    font: Brand.font(Brand.Caption, Font.DemiBold)
                    color: Theme.accent
                    ToolTip.text: "Export this meeting — copy, save as Markdown, or send via email. Stays on your computer."
                    onClicked: exportSheet.openFor(editor)
                }
                IconTextButton {
                    objectName: "deleteButton"
                    symbol: "trash"
                    text: "Delete"
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.live // destructive
                    ToolTip.text: "Delete this meeting permanently"
                    onClicked: deleteConfirm.open()
                }
            }

            RowLayout {
                objectName: "actionsRow"
                spacing: 8
                Layout.fillWidth: true
                BrandButton {
                    objectName: "summarizeButton"
                    tinted: true
                    textStyle: Brand.Caption
                    symbol: "doc.text.magnifyingglass"
                    text: editor.summarizeLabel
                    busy: editor.isSummarizing
                    busyShowsText: false
                    enabled: editor.canSummarize
                    tooltip: "Generate an on-device summary of this meeting"
                    onClicked: editor.summarize()
                }
                BrandButton {
                    objectName: "extractButton"
                    tinted: true
                    textStyle: Brand.Caption
                    symbol: "checklist"
                    text: "Extract tasks"
                    busy: editor.isExtracting
                    busyShowsText: false
                    enabled: editor.canExtract
                    tooltip: "Pull action items from this meeting's transcript"
                    onClicked: editor.extract()
                }
                Item { Layout.fillWidth: true }
            }

            TagsEditor {
                Layout.fillWidth: true
                editor: editor
            }

            AttendeesEditor {
                Layout.fillWidth: true
                editor: editor
            }

            SectionLabel {
                visible: editor.summary.length > 0
                title: "Summary"
            }
            // Read-only and selectable with the mouse and the keyboard (Ctrl+C copies). The
            // renderer's output holds only escaped text, emphasis, code and checked links.
            TextEdit {
                objectName: "summaryText"
                visible: editor.summary.length > 0
                Accessible.role: Accessible.StaticText
                Accessible.name: Accessible.stripHtml(text)
                Layout.fillWidth: true
                text: InlineMarkdown.toRichText(editor.summary, Theme.accent)
                textFormat: TextEdit.RichText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                font: Brand.font(Brand.Callout, Font.Normal)
                color: Theme.ink
                selectionColor: Theme.accent
                onLinkActivated: link => Qt.openUrlExternally(link)
            }

            SectionLabel { title: "Transcript" }
            TextEdit {
                objectName: "transcriptText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: editor.transcriptText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                font: Brand.font(Brand.Callout, Font.Normal)
                color: Theme.ink
            }

            SectionLabel {
                visible: editor.tasksHeading.length > 0
                title: editor.tasksHeading
            }
            Repeater {
                model: editor.tasks
                delegate: MeetingTaskCard {
                    Layout.fillWidth: true
                    pushLabel: editor.pushLabel
                    onPushClicked: editor.push(id)
                }
            }
            Item { implicitHeight: 20 }
        }
    }

    FocusFollower { flickable: scroll.contentItem }

    ExportSheet {
        id: exportSheet
    }

    Dialog {
        id: deleteConfirm
        objectName: "deleteConfirm"
        // As wide as the wrapped question; the button row's width follows the dialog's.
        contentWidth: 300
        anchors.centerIn: Overlay.overlay
        modal: true
        focus: true
        title: "Delete transcript?"
        Label {
            text: "Do you really want to delete this transcript? This can't be undone."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            width: 300
        }
        footer: DialogButtonRow {
            BrandButton {
                objectName: "confirmDelete"
                destructive: true
                implicitHeight: 30
                text: "Delete"
                onClicked: deleteConfirm.confirm()
            }
            BrandButton {
                objectName: "cancelDelete"
                implicitHeight: 30
                text: "Cancel"
                onClicked: deleteConfirm.close()
            }
        }
        function confirm() {
            close()
            editor.deleteMeeting()
        }
        // Return confirms the open alert; Escape cancels it (the dialog's own close policy).
        // Inside the dialog: a shortcut acts only for the topmost modal dialog's own items.
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: deleteConfirm.opened
            onActivated: deleteConfirm.confirm()
        }
    }
}
