import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The language the user's own track is transcribed in.
SettingsSection {
    id: section
    required property SettingsForm form
    required property AppConfig config

    title: qsTr("Language")
    RowLayout {
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Your language (mic)"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
        Item { Layout.fillWidth: true }
        Picker {
            objectName: "languagePicker"
            Accessible.name: qsTr("Your language (mic)")
            model: section.form.languageChoices
            textRole: "label"
            valueRole: "value"
            value: section.config.userLanguage
            onPicked: (index, value) => section.config.userLanguage = value
        }
    }
    SettingsHelpLine {
        text: qsTr("Your own speech (the “You” track) is forced to this language so it's never mis-detected. Everyone on the call is always auto-detected, so bilingual meetings still work.")
    }
}
