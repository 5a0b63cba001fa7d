import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A borderless button of an icon and a text.
PressableButton {
    id: button
    property string symbol

    pressScale: 0.96
    contentItem: RowLayout {
        spacing: 4
        Icon { symbol: button.symbol; size: button.font.pixelSize; color: button.color }
        Text { text: button.text; textFormat: Text.PlainText; font: button.font; color: button.color }
    }
}
