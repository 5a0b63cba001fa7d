import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The label of a sidebar footer row: its icon and, outside the rail, its title.
RowLayout {
    id: label
    property string symbol
    property string text
    property bool rail: false
    property font font: Brand.font(Brand.Caption, Font.Normal)
    property color color: Theme.faint

    spacing: 8
    Icon { symbol: label.symbol; size: 14; color: label.color; Layout.preferredWidth: 18 }
    Text {
        visible: !label.rail
        text: label.text
        textFormat: Text.PlainText
        font: label.font
        color: label.color
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
}
