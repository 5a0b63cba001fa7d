import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Speaker names: the accessibility grant they need, and the diagnostic scan of a meeting app.
SettingsSection {
    id: section
    required property SettingsForm form

    title: qsTr("Speaker names (beta)")
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: qsTr("Quorvella labels each transcript line with who spoke, by reading the meeting app's on-screen active-speaker indicator. Needs accessibility switched on and a supported app (Zoom, Teams, Webex).")
        textFormat: Text.PlainText
        font: Brand.font(Brand.Caption, Font.Normal)
        color: Theme.faint
    }
    RowLayout {
        Icon {
            symbol: section.form.accessibilityGranted ? "checkmark.seal.fill" : "lock.shield"
            color: section.form.accessibilityGranted ? Theme.accent : Theme.muted
        }
        Text {
            objectName: "accessibilityStatus"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: section.form.accessibilityGranted ? qsTr("Accessibility granted") : qsTr("Accessibility needed")
            textFormat: Text.PlainText
            color: section.form.accessibilityGranted ? Theme.accent : Theme.muted
            font: Brand.font(Brand.Body, Font.Normal)
        }
        Item { Layout.fillWidth: true }
        BrandButton {
            implicitHeight: 28
            objectName: "grantAccessibilityButton"
            visible: !section.form.accessibilityGranted
            text: qsTr("Grant…")
            onClicked: section.form.grantAccessibility()
        }
    }
    RowLayout {
        spacing: 8
        BrandButton {
            implicitHeight: 28
            objectName: "scanButton"
            text: qsTr("Scan active meeting (diagnostic)")
            enabled: !section.form.scanning
            tooltip: qsTr("Dump the running meeting app's accessibility tree so we can verify names + speaking state are exposed.")
            onClicked: section.form.scan()
        }
        Spinner { objectName: "scanProgress"; visible: section.form.scanning }
    }
    Text {
        objectName: "axMessage"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        visible: section.form.axMessage.length > 0
        text: section.form.axMessage
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font: Brand.font(Brand.Caption, Font.Normal)
        color: Theme.muted
    }
}
