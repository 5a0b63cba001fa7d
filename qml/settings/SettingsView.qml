import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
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

    Shortcut {
        sequences: [StandardKey.Save]
        enabled: view.config.isDirty
        onActivated: settingsForm.save()
    }

    FolderDialog {
        id: workspaceDialog
        objectName: "workspaceDialog"
        title: qsTr("Choose the workspace folder Quorvella stores meetings in (put it in a synced folder such as Nextcloud or Dropbox to sync)")
        acceptLabel: qsTr("Use folder")
        onAccepted: settingsForm.chooseWorkspaceFolder(selectedFolder)
    }
    FolderDialog {
        id: transcriptsDialog
        objectName: "transcriptsDialog"
        acceptLabel: qsTr("Choose")
        onAccepted: settingsForm.chooseTranscriptsFolder(selectedFolder)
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

                SettingsSection {
                    title: qsTr("Account")
                    Text {
                        objectName: "notSignedIn"
                        visible: !settingsForm.signedIn
                        text: qsTr("Not signed in.")
                        textFormat: Text.PlainText
                        color: Theme.muted
                        font: Brand.font(Brand.Body, Font.Normal)
                    }
                    RowLayout {
                        visible: settingsForm.signedIn
                        Text { text: qsTr("Signed in as"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
                        Item { Layout.fillWidth: true }
                        Text { objectName: "signedInAs"; text: settingsForm.signedInAs; textFormat: Text.PlainText; color: Theme.muted; font: Brand.font(Brand.Body, Font.Normal) }
                    }
                    RowLayout {
                        visible: settingsForm.signedIn
                        Text { text: qsTr("Email"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
                        Item { Layout.fillWidth: true }
                        Text { objectName: "accountEmail"; text: settingsForm.accountEmail; textFormat: Text.PlainText; color: Theme.muted; font: Brand.font(Brand.Body, Font.Normal) }
                    }
                    BorderedButton {
                        controlHeight: 28
                        objectName: "signOutButton"
                        visible: settingsForm.signedIn
                        text: qsTr("Sign out")
                        symbol: "xmark.circle.fill"
                        symbolColor: Theme.live
                        onClicked: settingsForm.signOut()
                    }
                }

                SettingsSection {
                    title: qsTr("Team workspace")
                    SettingsFolderRow {
                        objectName: "workspaceRow"
                        label: qsTr("Workspace folder")
                        path: settingsForm.workspaceFolderPath
                        onReveal: settingsForm.revealWorkspaceFolder()
                        onChoose: {
                            workspaceDialog.currentFolder = settingsForm.workspaceFolderURL()
                            workspaceDialog.open()
                        }
                    }
                    SettingsHelpLine {
                        text: qsTr("Meetings live in this folder as plain files. Put it in a synced folder such as Nextcloud or Dropbox to sync across your computers, or share it with teammates for a shared workspace with shared meeting memory — the assistant can answer across everyone's meetings. Everything syncs through your storage; Quorvella servers never see it.")
                    }
                }

                SettingsSection {
                    title: qsTr("Speaker names (beta)")
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: qsTr("Quorvella labels each transcript line with who spoke, by reading the meeting app's on-screen active-speaker indicator. Needs accessibility switched on and a supported app (Zoom, Teams, Webex).")
                        textFormat: Text.PlainText
                        font: Brand.font(Brand.Caption, Font.Normal)
                        color: Theme.faint
                    }
                    RowLayout {
                        Icon {
                            symbol: settingsForm.accessibilityGranted ? "checkmark.seal.fill" : "lock.shield"
                            color: settingsForm.accessibilityGranted ? Theme.accent : Theme.muted
                        }
                        Text {
                            objectName: "accessibilityStatus"
                            text: settingsForm.accessibilityGranted ? qsTr("Accessibility granted") : qsTr("Accessibility needed")
                            textFormat: Text.PlainText
                            color: settingsForm.accessibilityGranted ? Theme.accent : Theme.muted
                            font: Brand.font(Brand.Body, Font.Normal)
                        }
                        Item { Layout.fillWidth: true }
                        BorderedButton {
                            controlHeight: 28
                            objectName: "grantAccessibilityButton"
                            visible: !settingsForm.accessibilityGranted
                            text: qsTr("Grant…")
                            onClicked: settingsForm.grantAccessibility()
                        }
                    }
                    RowLayout {
                        spacing: 8
                        BorderedButton {
                            controlHeight: 28
                            objectName: "scanButton"
                            text: qsTr("Scan active meeting (diagnostic)")
                            enabled: !settingsForm.scanning
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("Dump the running meeting app's accessibility tree so we can verify names + speaking state are exposed.")
                            onClicked: settingsForm.scan()
                        }
                        Spinner { objectName: "scanProgress"; visible: settingsForm.scanning }
                    }
                    Text {
                        objectName: "axMessage"
                        Layout.fillWidth: true
                        visible: settingsForm.axMessage.length > 0
                        text: settingsForm.axMessage
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font: Brand.font(Brand.Caption, Font.Normal)
                        color: Theme.muted
                    }
                }

                SettingsSection {
                    title: qsTr("Transcription")
                    RowLayout {
                        Text { text: qsTr("Accuracy"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
                        Item { Layout.fillWidth: true }
                        // Segments: the chosen one white on the accent, the others ink on the surface.
                        Row {
                            Repeater {
                                model: settingsForm.accuracyChoices
                                delegate: Button {
                                    id: segment
                                    required property var modelData
                                    required property int index
                                    objectName: "accuracy_" + modelData.value
                                    text: modelData.label
                                    checkable: true
                                    checked: view.config.accuracyLevel === modelData.value
                                    onClicked: view.config.accuracyLevel = modelData.value
                                    implicitHeight: 28
                                    leftPadding: 12
                                    rightPadding: 12
                                    font: Brand.font(Brand.Callout, segment.checked ? Font.DemiBold : Font.Normal)
                                    contentItem: Text {
                                        text: segment.text
                                        textFormat: Text.PlainText
                                        font: segment.font
                                        color: segment.checked ? "white" : Theme.ink
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    background: Rectangle {
                                        radius: 6
                                        color: segment.checked ? Theme.accent : segment.down ? Theme.sunk : Theme.surface
                                        border.color: segment.checked ? Theme.accent : Theme.line
                                    }
                                }
                            }
                        }
                    }
                    RowLayout {
                        spacing: 8
                        Icon { symbol: "info.circle"; color: Theme.accent; Layout.alignment: Qt.AlignTop }
                        SettingsHelpLine { objectName: "accuracyHelp"; text: settingsForm.accuracyHelp }
                    }
                }

                SettingsSection {
                    title: qsTr("Language")
                    RowLayout {
                        Text { text: qsTr("Your language (mic)"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
                        Item { Layout.fillWidth: true }
                        Picker {
                            objectName: "languagePicker"
                            model: settingsForm.languageChoices
                            textRole: "label"
                            valueRole: "value"
                            value: view.config.userLanguage
                            onPicked: (index, value) => view.config.userLanguage = value
                        }
                    }
                    SettingsHelpLine {
                        text: qsTr("Your own speech (the “You” track) is forced to this language so it's never mis-detected. Everyone on the call is always auto-detected, so bilingual meetings still work.")
                    }
                }

                SettingsSection {
                    title: qsTr("Transcripts")
                    SettingsFolderRow {
                        objectName: "transcriptsRow"
                        label: qsTr("Folder")
                        path: view.config.transcriptsFolderPath
                        onReveal: settingsForm.revealTranscriptsFolder()
                        onChoose: {
                            transcriptsDialog.currentFolder = settingsForm.transcriptsFolderURL()
                            transcriptsDialog.open()
                        }
                    }
                    SettingsHelpLine { text: qsTr("Every meeting is saved here as a .txt automatically.") }
                }

                SettingsSection {
                    title: qsTr("Quick guide")
                    BorderedButton {
                        controlHeight: 28
                        objectName: "showTourButton"
                        text: qsTr("Show guide tour")
                        onClicked: settingsForm.showTour()
                    }
                    SettingsHelpLine { text: qsTr("Replay the first-run walkthrough of the app.") }
                }

                TrackerSections { trackers: trackerConnections; config: view.config }

                SettingsSection {
                    title: qsTr("Summary & tasks (optional cloud)")
                    RowLayout {
                        Text { text: qsTr("Provider"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
                        Item { Layout.fillWidth: true }
                        Picker {
                            objectName: "providerPicker"
                            model: settingsForm.providerChoices
                            textRole: "label"
                            valueRole: "value"
                            implicitWidth: 220
                            value: view.config.summarizerProvider
                            onPicked: (index, value) => view.config.summarizerProvider = value
                        }
                    }
                    SettingsSecretField {
                        objectName: "summarizerKeyField"
                        visible: settingsForm.showsApiKey
                        label: qsTr("API key")
                        value: view.config.summarizerApiKey
                        onEdited: (text) => view.config.summarizerApiKey = text
                    }
                    SettingsHelpLine {
                        text: qsTr("On-device by default. A cloud key is optional and only used if set — it leaves your computer.")
                    }
                }

                SettingsSection {
                    title: qsTr("About")
                    RowLayout {
                        Text { text: qsTr("Version"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
                        Item { Layout.fillWidth: true }
                        Text { textFormat: Text.PlainText; objectName: "version"; text: settingsForm.version; color: Theme.muted; font: Brand.font(Brand.Body, Font.Normal) }
                    }
                    RowLayout {
                        spacing: 8
                        BorderedButton {
                            controlHeight: 28
                            objectName: "checkUpdatesButton"
                            text: qsTr("Check for updates")
                            enabled: !settingsForm.checkingUpdate
                            onClicked: settingsForm.checkForUpdates()
                        }
                        Spinner { visible: settingsForm.checkingUpdate }
                        Text {
                            objectName: "updateStatus"
                            Layout.fillWidth: true
                            visible: settingsForm.updateStatus.length > 0
                            text: settingsForm.updateStatus
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font: Brand.font(Brand.Caption, Font.Normal)
                            // A failure in the colour of the other error lines, not as good news.
                            color: settingsForm.updateFailed ? Theme.live : Theme.accent
                        }
                    }
                }

                Item { implicitHeight: 4 }
            }
        }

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
                    text: qsTr("Stored on this computer — secrets in your keyring.")
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: Theme.faint
                }
                Item { Layout.fillWidth: true }
                Row {
                    objectName: "savedLabel"
                    spacing: 4
                    opacity: settingsForm.saved ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: Motion.reduceMotion ? 0 : 200 } }
                    Icon { symbol: "checkmark.circle.fill"; color: Theme.accent }
                    Text { text: qsTr("Saved"); textFormat: Text.PlainText; font: Brand.font(Brand.Caption, Font.DemiBold); color: Theme.accent }
                }
                AccentButton {
                    objectName: "saveButton"
                    text: qsTr("Save")
                    implicitHeight: 30
                    enabled: view.config.isDirty
                    tint: enabled ? Theme.accent : Theme.faint
                    onClicked: settingsForm.save()
                }
            }
        }
    }
}
