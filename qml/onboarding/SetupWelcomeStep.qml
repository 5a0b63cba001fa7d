import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Setup's first step: the product in three lines.
ColumnLayout {
    objectName: "welcomeStep"
    spacing: 16

    component Bullet: RowLayout {
        property string symbol
        property string text
        Layout.fillWidth: true
        spacing: 10
        Icon { symbol: parent.symbol; color: Theme.accent; size: 16; Layout.preferredWidth: 20; Layout.alignment: Qt.AlignTop }
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; textFormat: Text.PlainText; Layout.fillWidth: true; text: parent.text; wrapMode: Text.WordWrap; font: Brand.font(Brand.Callout, Font.Normal); color: Theme.ink }
    }

    RowLayout {
        spacing: 12
        BrandLogo { Layout.preferredWidth: 44; Layout.preferredHeight: 44 }
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Welcome to Quorvella"); textFormat: Text.PlainText; font: Brand.font(Brand.LargeTitle, Font.Bold); color: Theme.ink }
    }
    ColumnLayout {
        Layout.topMargin: 4
        spacing: 10
        Bullet { symbol: "waveform"; text: qsTr("Records your meetings — no bot ever joins the call.") }
        Bullet { symbol: "lock.shield"; text: qsTr("Transcribes 100% on your computer. Nothing is uploaded.") }
        Bullet { symbol: "checklist"; text: qsTr("Turns the conversation into tickets for Linear, Jira, or GitHub.") }
    }
    Item { Layout.fillHeight: true }
}
