import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The trackers that are not connectable yet.
SettingsSection {
    title: qsTr("Coming soon")
    SettingsHelpLine { text: qsTr("Azure DevOps and Basecamp need extra setup (org config / OAuth) and are on the way.") }
}
