import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Linear: the personal API key, where to make one, and the connection test.
SettingsSection {
    id: section
    required property TrackerConnections trackers
    required property AppConfig config

    title: qsTr("Linear")
    SettingsSecretField {
        objectName: "linearKeyField"
        label: qsTr("Personal API key")
        value: section.config.linearApiKey
        onEdited: (text) => section.config.linearApiKey = text
    }
    TextLink {
        objectName: "linearKeyLink"
        text: section.trackers.linearKeyLinkText
        font: Brand.font(Brand.Caption, Font.Normal)
        onClicked: section.trackers.openLinearKeyPage()
    }
    RowLayout {
        spacing: 8
        BrandButton {
            implicitHeight: 28
            objectName: "testLinearButton"
            text: qsTr("Test connection")
            enabled: section.trackers.canTestLinear
            onClicked: section.trackers.testLinear()
        }
        Spinner { visible: section.trackers.linearTesting }
        Text {
            objectName: "linearTestResult"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            visible: section.trackers.linearTest.length > 0
            text: section.trackers.linearTest
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Brand.font(Brand.Caption, Font.Normal)
            color: section.trackers.linearTestPassed ? Theme.accent : Theme.live
        }
    }
    SettingsHelpLine { text: qsTr("Then pick Linear as the tracker in the task queue, choose a team, and Push.") }
}
