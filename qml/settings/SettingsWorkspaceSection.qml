import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The workspace folder meetings are stored in.
SettingsSection {
    id: section
    required property SettingsForm form

    title: qsTr("Team workspace")

    FilePanel {
        id: workspaceDialog
        objectName: "workspaceDialog"
        title: qsTr("Choose the workspace folder Quorvella stores meetings in (put it in a synced folder such as Nextcloud or Dropbox to sync)")
        acceptLabel: qsTr("Use folder")
        onAccepted: chosen => section.form.chooseWorkspaceFolder(chosen)
    }

    SettingsFolderRow {
        objectName: "workspaceRow"
        label: qsTr("Workspace folder")
        path: section.form.workspaceFolderPath
        onReveal: section.form.revealWorkspaceFolder()
        onChoose: {
            workspaceDialog.currentFolder = section.form.workspaceFolderURL()
            workspaceDialog.open()
        }
    }
    SettingsHelpLine {
        text: qsTr("Meetings live in this folder as plain files. Put it in a synced folder such as Nextcloud or Dropbox to sync across your computers, or share it with teammates for a shared workspace with shared meeting memory — the assistant can answer across everyone's meetings. Everything syncs through your storage; Quorvella servers never see it.")
    }
}
