import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The frame every Home card shares: its content in a column 12 apart, padded 16, on the
// surface colour in a rounded rectangle with a hairline border and a soft shadow.
Item {
    id: card
    default property alias content: column.data

    implicitHeight: column.implicitHeight + 32
    Layout.fillWidth: true

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        radius: 12
        color: "black"
        opacity: 0.04
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.surface
        border.color: Theme.line
        border.width: 1
    }
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
    }
}
