import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A sidebar footer button: its row label in caption type over the hover highlight.
PressableButton {
    id: footer
    property string symbol
    property bool rail: false

    leftPadding: 6
    rightPadding: 6
    topPadding: 3
    bottomPadding: 3
    font: Brand.font(Brand.Caption, Font.Normal)
    color: Theme.faint
    contentItem: FooterRowLabel {
        symbol: footer.symbol
        text: footer.text
        rail: footer.rail
        font: footer.font
        color: footer.color
    }
    background: HoverHighlight { hovering: footer.hovering }
}
