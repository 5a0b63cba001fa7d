import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The other trackers: one picked at a time, with the fields that tracker asks for.
SettingsSection {
    id: section
    required property TrackerConnections trackers

    title: qsTr("More trackers")
    RowLayout {
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Tracker"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
        Item { Layout.fillWidth: true }
        Picker {
            objectName: "trackerPicker"
            Accessible.name: qsTr("Tracker")
            model: section.trackers.trackerChoices
            textRole: "label"
            valueRole: "value"
            value: section.trackers.tracker
            onPicked: (index, value) => section.trackers.tracker = value
        }
    }
    SettingsSecretField {
        objectName: "trackerTokenField"
        label: section.trackers.tokenLabel
        value: section.trackers.token
        onEdited: (text) => section.trackers.token = text
    }
    SettingsSecretField {
        objectName: "trackerSecondaryField"
        visible: section.trackers.hasSecondary
        label: qsTr("API key")
        value: section.trackers.secondary
        onEdited: (text) => section.trackers.secondary = text
    }
    SettingsSecretField {
        objectName: "trackerTargetField"
        secret: false
        label: section.trackers.targetLabel
        value: section.trackers.target
        onEdited: (text) => section.trackers.target = text
    }
    SettingsHelpLine { objectName: "trackerHelp"; text: section.trackers.helpLine }
}
