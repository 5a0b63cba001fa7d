import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Setup's language step: the language the user's own track is transcribed in.
ColumnLayout {
    id: step
    required property SetupFlow flow
    required property AppConfig config

    objectName: "languageStep"
    spacing: 16
    SetupStepHeader {
        title: qsTr("What language do you speak?")
        subtitle: qsTr("Your own mic (the “You” track) is forced to this, so it's never mis-detected. Everyone else on the call is auto-detected — bilingual meetings just work.")
    }
    RowLayout {
        spacing: 8
        Layout.maximumWidth: 260
        Text {
            objectName: "languageLabel"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: qsTr("Your language")
            textFormat: Text.PlainText
            font: Brand.font(Brand.Body, Font.Normal)
            color: Theme.ink
        }
        Picker {
            objectName: "languagePicker"
            Accessible.name: qsTr("Your language")
            Layout.fillWidth: true
            model: step.flow.languageChoices
            textRole: "label"
            valueRole: "value"
            value: step.config.userLanguage
            onPicked: (index, value) => step.config.userLanguage = value
        }
    }
    Item { Layout.fillHeight: true }
}
