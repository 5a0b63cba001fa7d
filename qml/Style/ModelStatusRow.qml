import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The speech model's readiness on one line: a spinner while it sets up, a seal once ready, a
// warning and "Try again" when the setup failed.
RowLayout {
    id: row
    property bool ready
    property bool failed
    property string text
    property int symbolSize: 13
    // Whether the text takes the row's spare width (and wraps in it) or keeps its own width.
    property bool textFillsWidth: true
    signal retry()

    spacing: 6
    Spinner {
        objectName: "modelSpinner"
        visible: !row.ready && !row.failed
    }
    Icon {
        visible: row.ready || row.failed
        symbol: row.failed ? "exclamationmark.triangle" : "checkmark.seal.fill"
        size: row.symbolSize
        color: row.failed ? Theme.live : Theme.accent
    }
    Text {
        objectName: "modelText"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: row.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        Layout.fillWidth: row.textFillsWidth
        font: Brand.font(Brand.Caption, Font.Normal)
        color: row.ready ? Theme.accent : Theme.muted
    }
    BrandButton {
        objectName: "retryModelButton"
        visible: row.failed
        implicitHeight: 26
        text: qsTr("Try again")
        onClicked: row.retry()
    }
}
