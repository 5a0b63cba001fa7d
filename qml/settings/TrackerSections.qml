import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The five tracker sections of the settings form: Linear, Jira, GitHub, More trackers and
// Coming soon.
ColumnLayout {
    id: sections
    required property TrackerConnections trackers
    required property AppConfig config

    Layout.fillWidth: true
    spacing: 14

    SettingsSection {
        title: qsTr("Linear")
        SettingsSecretField {
            objectName: "linearKeyField"
            label: qsTr("Personal API key")
            value: sections.config.linearApiKey
            onEdited: (text) => sections.config.linearApiKey = text
        }
        Text {
            objectName: "linearKeyLink"
            text: trackers.linearKeyLinkText
            textFormat: Text.PlainText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.accent
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: trackers.openLinearKeyPage() }
        }
        RowLayout {
            spacing: 8
            BrandButton {
                implicitHeight: 28
                objectName: "testLinearButton"
                text: qsTr("Test connection")
                enabled: trackers.canTestLinear
                onClicked: trackers.testLinear()
            }
            Spinner { visible: trackers.linearTesting }
            Text {
                objectName: "linearTestResult"
                Layout.fillWidth: true
                visible: trackers.linearTest.length > 0
                text: trackers.linearTest
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Brand.font(Brand.Caption, Font.Normal)
                color: trackers.linearTestPassed ? Theme.accent : Theme.live
            }
        }
        SettingsHelpLine { text: qsTr("Then pick Linear as the tracker in the task queue, choose a team, and Push.") }
    }

    SettingsSection {
        title: qsTr("Jira")
        SettingsSecretField {
            objectName: "jiraDomainField"
            secret: false
            label: qsTr("Domain (yourteam.atlassian.net)")
            value: sections.config.jiraDomain
            onEdited: (text) => sections.config.jiraDomain = text
        }
        SettingsSecretField {
            objectName: "jiraEmailField"
            secret: false
            label: qsTr("Email")
            value: sections.config.jiraEmail
            onEdited: (text) => sections.config.jiraEmail = text
        }
        SettingsSecretField {
            objectName: "jiraTokenField"
            label: qsTr("API token")
            value: sections.config.jiraApiToken
            onEdited: (text) => sections.config.jiraApiToken = text
        }
    }

    SettingsSection {
        title: qsTr("GitHub")
        SettingsSecretField {
            objectName: "githubTokenField"
            label: qsTr("Personal access token (repo scope)")
            value: sections.config.githubToken
            onEdited: (text) => sections.config.githubToken = text
        }
    }

    SettingsSection {
        title: qsTr("More trackers")
        RowLayout {
            Text { text: qsTr("Tracker"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
            Item { Layout.fillWidth: true }
            Picker {
                objectName: "trackerPicker"
                model: trackers.trackerChoices
                textRole: "label"
                valueRole: "value"
                value: trackers.tracker
                onPicked: (index, value) => trackers.tracker = value
            }
        }
        SettingsSecretField {
            objectName: "trackerTokenField"
            label: trackers.tokenLabel
            value: trackers.token
            onEdited: (text) => trackers.token = text
        }
        SettingsSecretField {
            objectName: "trackerSecondaryField"
            visible: trackers.hasSecondary
            label: qsTr("API key")
            value: trackers.secondary
            onEdited: (text) => trackers.secondary = text
        }
        SettingsSecretField {
            objectName: "trackerTargetField"
            secret: false
            label: trackers.targetLabel
            value: trackers.target
            onEdited: (text) => trackers.target = text
        }
        SettingsHelpLine { objectName: "trackerHelp"; text: trackers.helpLine }
    }

    SettingsSection {
        title: qsTr("Coming soon")
        SettingsHelpLine { text: qsTr("Azure DevOps and Basecamp need extra setup (org config / OAuth) and are on the way.") }
    }
}
