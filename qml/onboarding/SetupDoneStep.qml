import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Setup's last step: all set, and the offer of the guided tour.
ColumnLayout {
    id: step
    required property SetupFlow flow
    readonly property Item defaultButton: yesButton

    objectName: "doneStep"
    spacing: 16
    Icon { Layout.alignment: Qt.AlignHCenter; symbol: "checkmark.circle.fill"; size: 48; color: Theme.accent }
    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; textFormat: Text.PlainText; Layout.alignment: Qt.AlignHCenter; text: qsTr("You're all set!"); font: Brand.font(Brand.Title, Font.Bold); color: Theme.ink }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Would you like a quick guided tour of the app?")
        textFormat: Text.PlainText
        font: Brand.font(Brand.Callout, Font.Normal)
        color: Theme.muted
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 10
        ColumnLayout {
            spacing: 4
            BrandButton {
                id: noThanks
                objectName: "noThanksButton"
                large: true
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("No, thanks")
                hoverEnabled: true
                onClicked: step.flow.finish(false)
            }
            Text {
                objectName: "replayHint"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("You can always replay this later from Settings.")
                textFormat: Text.PlainText
                font: Brand.font(Brand.Caption2, Font.Normal)
                color: Theme.faint
                opacity: noThanks.hovered ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Motion.reduceMotion ? 0 : 150; easing.type: Easing.InOutQuad } }
            }
        }
        BrandButton {
            id: yesButton
            objectName: "yesShowMeButton"
            prominent: true
            large: true
            Layout.alignment: Qt.AlignTop
            text: qsTr("Yes, show me")
            onClicked: step.flow.finish(true)
        }
    }
    Item { Layout.fillHeight: true }
}
