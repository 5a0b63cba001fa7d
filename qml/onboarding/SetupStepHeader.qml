import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A setup step's title and the line under it that says what the step is for.
ColumnLayout {
    property string title
    property string subtitle
    Layout.fillWidth: true
    spacing: 6
    Text { text: parent.title; textFormat: Text.PlainText; font: Brand.font(Brand.Title2, Font.Bold); color: Theme.ink; Accessible.role: Accessible.Heading; Accessible.name: text }
    Text {
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: parent.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font: Brand.font(Brand.Callout, Font.Normal)
        color: Theme.muted
    }
}
