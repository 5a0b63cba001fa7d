import QtQuick
import Quorvella.UI
import Quorvella.Views

// A small heading of the meeting editor's sections, in capitals.
Text {
    property string title
    text: title.toUpperCase()
    textFormat: Text.PlainText
    font: Brand.font(Brand.Caption2, Font.Bold)
    color: Theme.faint
    topPadding: 4
    Accessible.role: Accessible.Heading
    Accessible.name: title
}
