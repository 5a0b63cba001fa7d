import QtQuick
import QtQuick.Controls
import Quorvella.UI
import Quorvella.Views

// Shown while the stored session is restored: the logo over a small spinner.
Rectangle {
    objectName: "splashView"
    color: Theme.paper

    Column {
        anchors.centerIn: parent
        spacing: 16
        BrandLogo { size: 64; anchors.horizontalCenter: parent.horizontalCenter }
        BusyIndicator {
            objectName: "splashSpinner"
            running: true
            width: 20
            height: 20
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
