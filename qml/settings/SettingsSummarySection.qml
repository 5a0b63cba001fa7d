import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The summary and task provider, and its key when it is a cloud one.
SettingsSection {
    id: section
    required property SettingsForm form
    required property AppConfig config

    title: qsTr("Summary & tasks (optional cloud)")
    RowLayout {
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Provider"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
        Item { Layout.fillWidth: true }
        Picker {
            objectName: "providerPicker"
            Accessible.name: qsTr("Provider")
            model: section.form.providerChoices
            textRole: "label"
            valueRole: "value"
            implicitWidth: 220
            value: section.config.summarizerProvider
            onPicked: (index, value) => section.config.summarizerProvider = value
        }
    }
    SettingsSecretField {
        objectName: "summarizerKeyField"
        visible: section.form.showsApiKey
        label: qsTr("API key")
        value: section.config.summarizerApiKey
        onEdited: (text) => section.config.summarizerApiKey = text
    }
    SettingsHelpLine {
        text: qsTr("On-device by default. A cloud key is optional and only used if set — it leaves your computer.")
    }
}
