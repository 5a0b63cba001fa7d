import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Stands in for first-run setup: it ends with or without the guided tour.
Rectangle {
    id: setup
    signal finish(bool showTour)
    objectName: "onboardingView"
    color: Qt.rgba(0, 0, 0, 0.25)

    MouseArea { anchors.fill: parent } // the window below takes no clicks

    Rectangle {
        anchors.centerIn: parent
        width: 420
        height: 200
        radius: 16
        color: Theme.surface
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 14
            Text { text: qsTr("Welcome to Quorvella"); font: Brand.font(Brand.Title2, Font.Bold); color: Theme.ink; Layout.alignment: Qt.AlignHCenter }
            RowLayout {
                spacing: 10
                BorderedButton { objectName: "onboardingNoTour"; text: qsTr("No, thanks"); onClicked: setup.finish(false) }
                AccentButton { objectName: "onboardingTour"; text: qsTr("Yes, show me"); onClicked: setup.finish(true) }
            }
        }
    }
}
