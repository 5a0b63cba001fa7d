import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The version, and the update check with its outcome.
SettingsSection {
    id: section
    required property SettingsForm form

    title: qsTr("About")
    RowLayout {
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Version"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
        Item { Layout.fillWidth: true }
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; textFormat: Text.PlainText; objectName: "version"; text: section.form.version; color: Theme.muted; font: Brand.font(Brand.Body, Font.Normal) }
    }
    RowLayout {
        spacing: 8
        BrandButton {
            implicitHeight: 28
            objectName: "checkUpdatesButton"
            text: qsTr("Check for updates")
            enabled: !section.form.checkingUpdate
            onClicked: section.form.checkForUpdates()
        }
        Spinner { visible: section.form.checkingUpdate }
        Text {
            objectName: "updateStatus"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            visible: section.form.updateStatus.length > 0
            text: section.form.updateStatus
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Brand.font(Brand.Caption, Font.Normal)
            // A failure in the colour of the other error lines, not as good news.
            color: section.form.updateFailed ? Theme.live : Theme.accent
        }
    }
}
