import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Setup's folder step: where each finished transcript is written, and "Choose…".
ColumnLayout {
    id: step
    required property SetupFlow flow
    required property AppConfig config

    objectName: "folderStep"
    spacing: 16

    FilePanel {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTr("Choose where Quorvella saves meeting transcripts")
        acceptLabel: qsTr("Choose")
        onAccepted: chosen => step.flow.chooseTranscriptsFolder(chosen)
    }

    SetupStepHeader {
        title: qsTr("Where should transcripts be saved?")
        subtitle: qsTr("Every meeting is written here as a plain-text file automatically, the moment it finishes transcribing.")
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: folderRow.implicitHeight + 24
        radius: 10
        color: Theme.sunk
        border.color: Theme.line
        RowLayout {
            id: folderRow
            anchors { fill: parent; margins: 12 }
            spacing: 10
            Icon { symbol: "folder.fill"; color: Theme.accent; size: 16 }
            Text {
                objectName: "folderPath"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: step.config.transcriptsFolderPath
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.family: "monospace"
                font.pixelSize: Brand.font(Brand.Callout, Font.Normal).pixelSize
                color: Theme.ink
            }
            BrandButton {
                objectName: "chooseFolderButton"
                implicitHeight: 28
                text: qsTr("Choose…")
                onClicked: {
                    folderDialog.currentFolder = step.flow.transcriptsFolderURL()
                    folderDialog.open()
                }
            }
        }
    }
    Item { Layout.fillHeight: true }
}
