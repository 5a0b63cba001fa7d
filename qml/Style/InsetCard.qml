import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A card set into another card, as the task cards of Home and of the meeting editor are: its
// content in a column padded 12, on the sunk colour in a rounded rectangle with a hairline
// outline and no shadow.
Rectangle {
    id: card
    default property alias content: column.data
    property alias spacing: column.spacing

    implicitHeight: column.implicitHeight + 2 * column.anchors.margins
    radius: 10
    color: Theme.sunk
    border.color: Theme.line
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
    }
}
