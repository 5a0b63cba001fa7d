import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// A folder setting: its name and path (one line, shortened in the middle), "Reveal" and "Choose…".
RowLayout {
    property string label
    property string path
    signal reveal()
    signal choose()

    Layout.fillWidth: true
    spacing: 8

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: label; textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
        Text {
            objectName: "folderPath"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: path
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.family: "monospace"
            font.pixelSize: Brand.font(Brand.Caption, Font.Normal).pixelSize
            color: Theme.muted
        }
    }
    BrandButton { implicitHeight: 28; objectName: "revealButton"; text: qsTr("Reveal"); onClicked: reveal() }
    BrandButton { implicitHeight: 28; objectName: "chooseButton"; text: qsTr("Choose…"); onClicked: choose() }
}
