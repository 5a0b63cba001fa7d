import QtQuick
import Quorvella.UI
import Quorvella.Views

// One icon by its symbol name, drawn as a glyph of the icon font so it takes `color`.
Text {
    property string symbol
    property int size: 13

    text: Icons.glyph(symbol)
    textFormat: Text.PlainText
    font.family: Icons.family
    font.pixelSize: size
    color: Theme.ink
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
