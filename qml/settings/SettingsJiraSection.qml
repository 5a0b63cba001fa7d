import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Jira: the site, the account's e-mail and its API token.
SettingsSection {
    id: section
    required property AppConfig config

    title: qsTr("Jira")
    SettingsSecretField {
        objectName: "jiraDomainField"
        secret: false
        label: qsTr("Domain (yourteam.atlassian.net)")
        value: section.config.jiraDomain
        onEdited: (text) => section.config.jiraDomain = text
    }
    SettingsSecretField {
        objectName: "jiraEmailField"
        secret: false
        label: qsTr("Email")
        value: section.config.jiraEmail
        onEdited: (text) => section.config.jiraEmail = text
    }
    SettingsSecretField {
        objectName: "jiraTokenField"
        label: qsTr("API token")
        value: section.config.jiraApiToken
        onEdited: (text) => section.config.jiraApiToken = text
    }
}
