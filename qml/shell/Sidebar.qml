import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The home window's left column: brand header, one row per section, and the footer with the
// collapse toggle, the privacy note and the support button.
Rectangle {
    id: sidebar
    required property HomeWindowModel shell
    signal supportRequested()

    objectName: "sidebar"
    color: Theme.paper
    clip: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            spacing: 9
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            BrandLogo { size: 26 }
            Text {
                objectName: "brandTitle"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: !sidebar.shell.rail
                text: "Quorvella"
                textFormat: Text.PlainText
                font: Brand.font(Brand.Title3, Font.Bold)
                color: Theme.ink
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 4
            Repeater {
                model: sidebar.shell.sections
                NavRow {
                    required property var modelData
                    section: modelData
                    selected: sidebar.shell.selection === modelData.section
                    rail: sidebar.shell.rail
                    Layout.fillWidth: !sidebar.shell.rail
                    onPicked: (section) => sidebar.shell.navigate(section)
                }
            }
        }

        Item { Layout.fillHeight: true }

        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.margins: 14
            FooterButton {
                objectName: "collapseToggle"
                symbol: sidebar.shell.collapseSymbol
                text: qsTr("Collapse")
                rail: sidebar.shell.rail
                ToolTip.text: sidebar.shell.collapseHelp
                Layout.fillWidth: true
                onClicked: sidebar.shell.rail = !sidebar.shell.rail
            }
            // Not a button: it says where the work happens. Inset as the highlight insets the
            // buttons around it, so the three rows line up.
            FooterRowLabel {
                objectName: "privacyNote"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                symbol: "lock.shield"
                text: qsTr("Private · 100% on your computer")
                rail: sidebar.shell.rail
                font: Brand.font(Brand.Caption, Font.Bold)
                color: Theme.accent
                Layout.fillWidth: true
                Layout.leftMargin: 6
                Layout.rightMargin: 6
                Layout.topMargin: 3
                Layout.bottomMargin: 3
            }
            FooterButton {
                objectName: "supportButton"
                symbol: "lifepreserver"
                text: qsTr("Support & feedback")
                rail: sidebar.shell.rail
                ToolTip.text: qsTr("Get help or send feedback")
                Layout.fillWidth: true
                onClicked: sidebar.supportRequested()
            }
        }
    }
}
