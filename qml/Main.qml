import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Quorvella"
    width: 1100
    height: 720
    minimumWidth: 920
    minimumHeight: 640
    visible: true

    Label {
        anchors.centerIn: parent
        text: qsTr("Quorvella")
        font.pixelSize: 28
    }
}
