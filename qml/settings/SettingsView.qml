import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The settings form, shown by the settings window and by the home window's Settings
// section. Each showing starts a new edit session; the footer's Save keeps the edits.
Item {
    id: view
    objectName: "settingsView"

    readonly property SettingsForm form: settingsForm
    readonly property TrackerConnections trackers: trackerConnections
    readonly property AppConfig config: App.config

    SettingsForm { id: settingsForm; app: App }
    TrackerConnections { id: trackerConnections; app: App }

    Component.onCompleted: settingsForm.show()
    // Save is disabled once it has saved: the keyboard goes to the control before it.
    FocusKeeper { area: view }

    Shortcut {
        sequences: [StandardKey.Save]
        enabled: view.config.isDirty
        onActivated: settingsForm.save()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroll
            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            background: Rectangle { color: Theme.sunk }

            ColumnLayout {
                width: scroll.availableWidth - 32
                x: 16
                spacing: 14

                Item { implicitHeight: 2 }

                SettingsAccountSection { form: settingsForm }
                SettingsWorkspaceSection { form: settingsForm }
                SettingsSpeakerNamesSection { form: settingsForm }
                SettingsTranscriptionSection { form: settingsForm; config: view.config }
                SettingsLanguageSection { form: settingsForm; config: view.config }
                SettingsTranscriptsSection { form: settingsForm; config: view.config }
                SettingsGuideSection { form: settingsForm }
                SettingsLinearSection { trackers: trackerConnections; config: view.config }
                SettingsJiraSection { config: view.config }
                SettingsGitHubSection { config: view.config }
                SettingsMoreTrackersSection { trackers: trackerConnections }
                SettingsComingSoonSection {}
                SettingsSummarySection { form: settingsForm; config: view.config }
                SettingsAboutSection { form: settingsForm }

                Item { implicitHeight: 4 }
            }
        }

        FocusFollower { flickable: scroll.contentItem }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }

        // The footer bar.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 20
            color: Theme.surface

            RowLayout {
                id: footer
                anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 10; bottomMargin: 10 }
                spacing: 8
                Icon { symbol: "lock.shield"; color: Theme.faint }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: qsTr("Stored on this computer — secrets in your keyring.")
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.faint
                    visible: settingsForm.saveProblem === "" && settingsForm.saveWaiting === ""
                }
                Text {
                    objectName: "saveWaiting"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    visible: settingsForm.saveWaiting !== ""
                    text: settingsForm.saveWaiting
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.muted
                }
                Text {
                    objectName: "saveProblem"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    visible: settingsForm.saveProblem !== ""
                    text: settingsForm.saveProblem
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.live
                }
                Item { Layout.fillWidth: true; visible: settingsForm.saveProblem === "" && settingsForm.saveWaiting === "" }
                Row {
                    objectName: "savedLabel"
                    spacing: 4
                    opacity: settingsForm.saved ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: Motion.reduceMotion ? 0 : 200 } }
                    Icon { symbol: "checkmark.circle.fill"; color: Theme.accent }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Saved"); textFormat: Text.PlainText; font: Brand.font(Brand.Caption, Font.DemiBold); color: Theme.accent }
                }
                BrandButton {
                    objectName: "saveButton"
                    prominent: true
                    text: qsTr("Save")
                    implicitHeight: 30
                    enabled: view.config.isDirty && settingsForm.saveWaiting === ""
                    tint: enabled ? Theme.accent : Theme.faint
                    onClicked: settingsForm.save()
                }
            }
        }
    }
}
