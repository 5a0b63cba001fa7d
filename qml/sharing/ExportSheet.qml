import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The export sheet of one meeting: copy its Markdown, save it as a file, or hand the file to
// the mail program (or the file manager). Nothing is uploaded.
Popup {
    id: sheet
    objectName: "exportSheet"

    // Opens the sheet on the editor's meeting as it is now, with the switch off.
    function openFor(editor) {
        exporter.source = editor
        open()
    }

    anchors.centerIn: Overlay.overlay
    width: 420
    modal: true
    padding: 18
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { color: Theme.paper; radius: 12; border.color: Theme.line }

    PopupFocus { popup: sheet }

    ExportBackend { id: exporter; objectName: "exporter" }

    FilePanel {
        id: saveDialog
        objectName: "saveDialog"
        title: "Save as Markdown"
        acceptLabel: "Save"
        saving: true
        nameFilters: ["Markdown (*.md)"]
        defaultSuffix: "md"
        onAccepted: chosen => exporter.saveTo(chosen)
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "Share meeting"
                textFormat: Text.PlainText
                font: Brand.font(Brand.Headline, Font.DemiBold)
                color: Theme.ink
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "closeExport"
                Accessible.name: qsTr("Close")
                contentItem: Icon { symbol: "xmark.circle.fill"; size: 16; color: Theme.faint }
                onClicked: sheet.close()
            }
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: exporter.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Brand.font(Brand.Callout, Font.DemiBold)
            color: Theme.muted
        }
        RowLayout {
            spacing: 4
            Icon { symbol: "lock.shield"; size: Brand.font(Brand.Caption).pixelSize; color: Theme.accent }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "Stays on your computer — nothing is uploaded. You send it yourself."
                textFormat: Text.PlainText
                font: Brand.font(Brand.Caption, Font.Normal)
                color: Theme.accent
            }
        }
        BrandSwitch {
            objectName: "includeTranscript"
            text: "Include full transcript"
            font: Brand.font(Brand.Callout, Font.Normal)
            checked: exporter.includeTranscript
            onToggled: exporter.includeTranscript = checked
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 2
            Layout.bottomMargin: 2
            implicitHeight: 1
            color: Theme.line
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            ExportActionRow {
                objectName: "copyRow"
                title: "Copy summary"
                symbol: exporter.copied ? "checkmark" : "doc.on.doc"
                onClicked: exporter.copy()
            }
            ExportActionRow {
                objectName: "saveRow"
                title: "Save as Markdown…"
                symbol: "square.and.arrow.down"
                onClicked: {
                    saveDialog.currentFolder = exporter.suggestedSaveFolder
                    saveDialog.fileName = exporter.suggestedSaveName
                    saveDialog.open()
                }
            }
            ExportActionRow {
                objectName: "shareRow"
                title: "Share… (email, file manager)"
                symbol: "square.and.arrow.up"
                onClicked: exporter.share()
            }
        }
        // Selectable, so the path in it can be copied.
        TextEdit {
            objectName: "exportProblem"
            visible: exporter.problem.length > 0
            Layout.fillWidth: true
            text: exporter.problem
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.live
        }
    }
}
