import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The support sheet: a mail to the support address, a copy of it, and Close (Escape).
Popup {
    id: sheet
    objectName: "supportSheet"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 360
    padding: 28
    // Takes the keyboard when it opens, so Escape closes it and Tab stays inside.
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Theme.surface; radius: 12; border.color: Theme.line }
    PopupFocus { popup: sheet }

    // Built anew for every opening, so "Copied!" returns to "Copy email address".
    contentItem: Loader {
        active: sheet.visible
        sourceComponent: ColumnLayout {
            spacing: 14
            SupportSheetModel { id: model; app: App }
            // The icon's glyph painted in the brand gradient, from its leading to its trailing edge.
            Canvas {
                objectName: "supportIcon"
                readonly property string glyph: Icons.glyph("lifepreserver.fill")
                implicitWidth: 40
                implicitHeight: 40
                Layout.alignment: Qt.AlignHCenter
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const fill = ctx.createLinearGradient(0, height / 2, width, height / 2)
                    fill.addColorStop(0, Theme.accent)
                    fill.addColorStop(0.5, Theme.accent2)
                    fill.addColorStop(1, Theme.accent3)
                    ctx.fillStyle = fill
                    ctx.font = "40px \"" + Icons.family + "\""
                    ctx.textAlign = "center"
                    ctx.textBaseline = "middle"
                    ctx.fillText(glyph, width / 2, height / 2)
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Suggestions? Something broken?")
                textFormat: Text.PlainText
                font: Brand.font(Brand.Title3, Font.Bold)
                color: Theme.ink
                Layout.alignment: Qt.AlignHCenter
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("We'd genuinely love to hear from you — bugs, ideas, anything at all.")
                textFormat: Text.PlainText
                font: Brand.font(Brand.Callout, Font.Normal)
                color: Theme.muted
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            BrandButton {
                objectName: "mailLink"
                prominent: true
                large: true
                text: model.email
                symbol: "envelope.fill"
                Layout.fillWidth: true
                onClicked: model.openMail()
            }
            PressableButton {
                objectName: "copyButton"
                text: model.copied ? qsTr("Copied!") : qsTr("Copy email address")
                color: Theme.faint
                font: Brand.font(Brand.Caption, Font.Normal)
                Layout.alignment: Qt.AlignHCenter
                contentItem: RowLayout {
                    spacing: 6
                    Icon { symbol: model.copied ? "checkmark" : "doc.on.doc"; color: Theme.faint; size: 12 }
                    Text {
                        text: model.copied ? qsTr("Copied!") : qsTr("Copy email address")
                        textFormat: Text.PlainText
                        font: Brand.font(Brand.Caption, Font.Normal)
                        color: Theme.faint
                    }
                }
                onClicked: model.copyAddress()
            }
            BrandButton {
                objectName: "closeButton"
                text: qsTr("Close")
                implicitHeight: 28
                Layout.alignment: Qt.AlignHCenter
                onClicked: sheet.close()
            }
        }
    }
}
