import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The guided tour, again on request.
SettingsSection {
    id: section
    required property SettingsForm form

    title: qsTr("Quick guide")
    BrandButton {
        implicitHeight: 28
        objectName: "showTourButton"
        text: qsTr("Show guide tour")
        onClicked: section.form.showTour()
    }
    SettingsHelpLine { text: qsTr("Replay the first-run walkthrough of the app.") }
}
