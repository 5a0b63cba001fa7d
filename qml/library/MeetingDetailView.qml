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
        id: backend
        vm: root.vm
        meetingId: root.meetingId
    }

    // Another meeting starts at its top, with nothing selected and no sheet or alert open.
    onMeetingIdChanged: {
        exportSheet.close()
        deleteConfirm.close()
        transcriptSelection.clear()
        page.positionViewAtBeginning()
    }

    // The page scrolls as one list: the meeting's fields above, the stored transcript's lines
    // as its rows and the tasks below, so only the lines in view are laid out, however long
    // the meeting.
    ListView {
        id: page
        objectName: "editorPage"
        anchors.fill: parent
        // Lines scrolled up out of the page must not be drawn over what lies above it.
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The arrows belong to the fields and to the transcript's selection.
        keyNavigationEnabled: false
        // Page Up and Page Down scroll a page wherever the keyboard is on the page; the
        // transcript's selection moves its caret with them too.
        Keys.onPressed: event => {
            if (event.key !== Qt.Key_PageUp && event.key !== Qt.Key_PageDown)
                return
            transcriptSelection.scrollBy(event.key === Qt.Key_PageDown ? height : -height)
            event.accepted = true
        }
        reuseItems: true
        // No line is the current one: a current line would take the keyboard from the title
        // field whenever the lines arrive, a moment after another meeting is selected.
        currentIndex: -1
        ScrollBar.vertical: ScrollBar { id: pageScrollBar; policy: ScrollBar.AlwaysOn }
        model: backend.transcriptLines

        // While the page shows its top, it keeps showing it when the fields above the lines
        // grow (chips laid out, a summary stored); the list would keep its first line in place
        // and push the title out of view. Moved to the top by its position, not to its first
        // item: while the fields above grow, the list has not placed its lines anew yet, and
        // would take the first line for the top.
        property bool atTop: true
        onContentYChanged: atTop = contentY <= originY
        onOriginYChanged: if (atTop) contentY = originY

        header: Item {
            width: page.width
            height: fields.implicitHeight + 20 + 16
            ColumnLayout {
                id: fields
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 16

                MeetingField {
                    objectName: "titleField"
                    Layout.fillWidth: true
                    placeholderText: "Meeting title"
                    Accessible.name: placeholderText
                    editor: backend
                    value: backend.title
                    font: Brand.font(Brand.Title2, Font.Bold)
                    color: Theme.ink
                    background: Item {}
                    leftPadding: 0
                    onTextEdited: backend.title = text
                }

                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    RowLayout {
                        visible: backend.hasPlatform
                        spacing: 4
                        Icon { symbol: "video"; size: Brand.font(Brand.Caption).pixelSize; color: Theme.muted }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: backend.platform
                            textFormat: Text.PlainText
                            font: Brand.font(Brand.Caption, Font.Normal)
                            color: Theme.muted
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: backend.dateText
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
                        onClicked: exportSheet.openFor(backend)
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
                        text: backend.summarizeLabel
                        busy: backend.isSummarizing
                        busyShowsText: false
                        enabled: backend.canSummarize
                        tooltip: "Generate an on-device summary of this meeting"
                        onClicked: backend.summarize()
                    }
                    BrandButton {
                        objectName: "extractButton"
                        tinted: true
                        textStyle: Brand.Caption
                        symbol: "checklist"
                        text: "Extract tasks"
                        busy: backend.isExtracting
                        busyShowsText: false
                        enabled: backend.canExtract
                        tooltip: "Pull action items from this meeting's transcript"
                        onClicked: backend.extract()
                    }
                    Item { Layout.fillWidth: true }
                }

                TagsEditor {
                    Layout.fillWidth: true
                    editor: backend
                }

                AttendeesEditor {
                    Layout.fillWidth: true
                    editor: backend
                }

                SectionLabel {
                    visible: backend.summary.length > 0
                    title: "Summary"
                }
                // Read-only and selectable with the mouse and the keyboard (Ctrl+C copies). The
                // renderer's output holds only escaped text, emphasis, code and checked links.
                TextEdit {
                    objectName: "summaryText"
                    visible: backend.summary.length > 0
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Accessible.stripHtml(text)
                    Layout.fillWidth: true
                    text: InlineMarkdown.toRichText(backend.summary, Theme.accent)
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
            }
        }

        delegate: StoredTranscriptLine {
            x: 20
            width: page.width - 40
            selection: transcriptSelection
        }

        footer: Item {
            width: page.width
            height: 16 + tasks.implicitHeight
            ColumnLayout {
                id: tasks
                x: 20
                y: 16
                width: parent.width - 40
                spacing: 16

                SectionLabel {
                    visible: backend.tasksHeading.length > 0
                    title: backend.tasksHeading
                }
                Repeater {
                    model: backend.tasks
                    delegate: MeetingTaskCard {
                        Layout.fillWidth: true
                        pushLabel: backend.pushLabel
                        onPushClicked: backend.push(id)
                    }
                }
                Item { implicitHeight: 20 }
            }
        }
    }

    TranscriptSelection {
        id: transcriptSelection
        objectName: "transcriptText"
        anchors.fill: page
        anchors.rightMargin: pageScrollBar.width
        z: 1
        view: page
        lines: backend.transcriptLines
        editor: backend
        lineFont: Brand.font(Brand.Callout, Font.Normal)
    }

    FocusFollower { flickable: page }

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
        PopupFocus { popup: deleteConfirm }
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
            backend.deleteMeeting()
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
