import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The folder each finished transcript is written to.
SettingsSection {
    id: section
    required property SettingsForm form
    required property AppConfig config

    title: qsTr("Transcripts")

    FilePanel {
        id: transcriptsDialog
        objectName: "transcriptsDialog"
        acceptLabel: qsTr("Choose")
        onAccepted: chosen => section.form.chooseTranscriptsFolder(chosen)
    }

    SettingsFolderRow {
        objectName: "transcriptsRow"
        label: qsTr("Folder")
        path: section.config.transcriptsFolderPath
        onReveal: section.form.revealTranscriptsFolder()
        onChoose: {
            transcriptsDialog.currentFolder = section.form.transcriptsFolderURL()
            transcriptsDialog.open()
        }
    }
    SettingsHelpLine { text: qsTr("Every meeting is saved here as a .txt automatically.") }
}
