import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// One extracted task of a saved meeting, with its push button or its "Pushed" mark.
InsetCard {
    id: card
    required property string id
    required property string title
    required property string description
    required property string typePill
    required property string sourceLabel
    required property bool pushed
    required property bool isPushing
    property string pushLabel
    signal pushClicked()

    objectName: "taskCard:" + title
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: card.title
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Callout, Font.DemiBold)
            color: Theme.ink
        }
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: pill.implicitWidth + 10
            implicitHeight: pill.implicitHeight + 2
            radius: height / 2
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
            Text {
                id: pill
                anchors.centerIn: parent
                text: card.typePill
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                font: Brand.font(Brand.Caption2, Font.Bold)
                color: Theme.accent
            }
        }
    }
    Text {
        visible: card.description.length > 0
        Layout.fillWidth: true
        text: card.description
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Brand.font(Brand.Caption, Font.Normal)
        color: Theme.muted
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        SymbolLabel {
            visible: text.length > 0
            symbol: "quote.bubble"
            text: card.sourceLabel
            font: Brand.font(Brand.Caption2, Font.Normal)
            color: Theme.faint
        }
        Item { Layout.fillWidth: true }
        SymbolLabel {
            objectName: "pushedMark:" + card.title
            visible: card.pushed
            symbol: "checkmark.circle.fill"
            text: "Pushed"
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.accent
        }
        BrandButton {
            objectName: "pushButton:" + card.title
            tinted: true
            textStyle: Brand.Caption
            visible: !card.pushed
            symbol: "paperplane.fill"
            text: card.pushLabel
            // One click makes one ticket: the button waits for its push to finish.
            enabled: !card.isPushing
            onClicked: card.pushClicked()
        }
    }
}
