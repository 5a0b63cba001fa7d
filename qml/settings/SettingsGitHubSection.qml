import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// GitHub: the personal access token.
SettingsSection {
    id: section
    required property AppConfig config

    title: qsTr("GitHub")
    SettingsSecretField {
        objectName: "githubTokenField"
        label: qsTr("Personal access token (repo scope)")
        value: section.config.githubToken
        onEdited: (text) => section.config.githubToken = text
    }
}
