import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Setup's desktop checks: one row per check, granted or with its hint and "Grant".
ColumnLayout {
    id: step
    required property SetupFlow flow

    objectName: "checksStep"
    spacing: 10
    SetupStepHeader {
        title: qsTr("Four quick checks")
        subtitle: qsTr("Quorvella captures both sides of the call. These come from your desktop's sound, accessibility and notification services.")
    }
    Repeater {
        model: step.flow.checks
        delegate: Rectangle {
            required property string id
            required property string title
            required property string subtitle
            required property string hint
            required property bool granted
            required property bool canGrant
            objectName: "check_" + id
            Layout.fillWidth: true
            implicitHeight: row.implicitHeight + 12
            radius: 10
            color: Theme.sunk
            border.color: Theme.line
            RowLayout {
                id: row
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                spacing: 10
                Icon {
                    symbol: granted ? "checkmark.circle.fill" : "circle.dashed"
                    color: granted ? Theme.accent : Theme.faint
                    size: 17
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: title; textFormat: Text.PlainText; font: Brand.font(Brand.Headline, Font.DemiBold); color: Theme.ink }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        text: granted ? subtitle : hint
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font: Brand.font(Brand.Caption2, Font.Normal)
                        color: Theme.muted
                    }
                }
                Text {
                    objectName: "granted"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: granted
                    text: qsTr("Granted")
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Caption, Font.Bold)
                    color: Theme.accent
                }
                BrandButton {
                    objectName: "grantButton"
                    visible: !granted && canGrant
                    implicitHeight: 26
                    text: qsTr("Grant")
                    onClicked: step.flow.grant(id)
                }
            }
        }
    }
    Item { Layout.fillHeight: true }
}
