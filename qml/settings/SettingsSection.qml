import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// One section of the grouped settings form: its title above a rounded card of rows.
ColumnLayout {
    property string title
    default property alias rows: body.data

    Layout.fillWidth: true
    spacing: 6

    Text {
        objectName: "sectionTitle"
        text: parent.title
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
        font: Brand.font(Brand.Footnote, Font.DemiBold)
        color: Theme.muted
        Layout.leftMargin: 4
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 20
        radius: 10
        color: Theme.surface
        border.color: Theme.line
        border.width: 1

        ColumnLayout {
            id: body
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10 }
            spacing: 8
        }
    }
}
