import QtQuick
import QtQuick.Layouts

// A dialog's footer: its buttons right-aligned in the order given, padded like the dialog's
// content. Each button acts on the dialog itself (accept, reject, close).
Item {
    default property alias buttons: row.data
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 24
    RowLayout {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
