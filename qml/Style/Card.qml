import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A card: its content in a column, padded, on the surface colour in a rounded rectangle with
// a hairline outline, over a soft shadow. The defaults are those of the Home page's cards.
Item {
    id: card
    default property alias content: column.data
    property real padding: 16
    property alias spacing: column.spacing
    property real radius: 12
    property real shadowOpacity: 0.04
    property real shadowBlur: 10
    property real shadowOffset: 4

    implicitHeight: column.implicitHeight + 2 * padding

    Shadow {
        objectName: "cardShadow"
        anchors.fill: parent
        cornerRadius: card.radius
        color: Qt.rgba(0, 0, 0, card.shadowOpacity)
        blur: card.shadowBlur
        offsetY: card.shadowOffset
    }
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: Theme.surface
        border.color: Theme.line
        border.width: 1
    }
    // The same surface, square and clear of the corners and the outline: the software scene
    // graph takes only square opaque shapes as hiding what lies below, so without it every
    // change inside the card, such as a line scrolling, repaints the sixteen layers of the
    // shadow beneath.
    Rectangle {
        anchors.fill: parent
        anchors.margins: Math.max(card.radius, 1)
        color: Theme.surface
    }
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: card.padding
        spacing: 12
    }
}
