import QtQuick
import Quorvella.UI
import Quorvella.Views

// Stands in for a page whose screen is not built yet: its title on a sunk panel.
Rectangle {
    property string title
    implicitHeight: 140
    radius: 14
    color: Theme.sunk
    border.color: Theme.line
    Text {
        anchors.centerIn: parent
        text: parent.title
        font: Brand.font(Brand.Headline, Font.DemiBold)
        color: Theme.faint
    }
}
