import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A sidebar footer row: icon and, outside the rail, its title, in caption type.
PressableButton {
    id: footer
    property string symbol
    property bool rail: false
    property bool highlight: true
    property int weight: Font.Normal

    leftPadding: 6
    rightPadding: 6
    topPadding: 3
    bottomPadding: 3
    font: Brand.font(Brand.Caption, weight)
    color: Theme.faint
    contentItem: RowLayout {
        spacing: 8
        Icon { symbol: footer.symbol; size: 14; color: footer.color; Layout.preferredWidth: 18 }
        Text {
            visible: !footer.rail
            text: footer.text
            textFormat: Text.PlainText
            font: footer.font
            color: footer.color
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    background: HoverHighlight { hovering: footer.highlight && footer.hovering }
}
