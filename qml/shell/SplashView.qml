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
        Spinner {
            objectName: "splashSpinner"
            size: 20
            color: Theme.accent
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
