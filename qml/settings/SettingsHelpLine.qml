import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A help line under a setting: small, secondary, wrapping to the form's width.
Text {
    Layout.fillWidth: true
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    font: Brand.font(Brand.Caption, Font.Normal)
    color: Theme.muted
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
