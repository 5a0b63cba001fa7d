import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A short text after its symbol, both in one colour; the symbol is as tall as the text
// unless `symbolSize` says otherwise.
RowLayout {
    id: label
    property string symbol
    property string text
    property font font
    property color color
    property int symbolSize: font.pixelSize

    spacing: 4
    Icon { symbol: label.symbol; size: label.symbolSize; color: label.color }
    Text {
        text: label.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        font: label.font
        color: label.color
    }
}
