import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The push button of every screen, in the platform's three looks: bordered (the title in ink,
// or in `textColor`, on the surface inside a hairline border), tinted (bordered in the tint:
// the title in the tint on a light wash of it) and prominent (a white title on the tint).
// `large` is the large control size; otherwise the button fits its title. While `busy` a small
// spinner stands in place of the symbol, or of the whole title without `busyShowsText`.
// Disabled, the title turns grey and the fill loses its tint; a busy button keeps its colours,
// so its spinner stays plain to see.
Button {
    id: control
    property string symbol
    property bool prominent: false
    property bool tinted: false
    property bool large: false
    property bool busy: false
    property bool busyShowsText: true
    property bool destructive: false
    property color tint: Theme.accent
    property color textColor: prominent ? "white" : tinted ? tint : destructive ? Theme.live : Theme.ink
    property color symbolColor: textColor
    property int textStyle: Brand.Body
    property string tooltip
    readonly property bool dimmed: !enabled && !busy

    hoverEnabled: true
    // Qt Quick 6.4 leaves a button's press action unanswered: without this a screen reader's
    // or a switch's "press" does nothing.
    Accessible.onPressAction: if (enabled) clicked()
    // In a dialog (or any other popup) Return and Enter press the focused button as Space
    // does, ahead of a Return shortcut of the dialog's own for its default answer.
    function takesReturn(event) {
        if ((event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) || (event.modifiers & ~Qt.KeypadModifier))
            return false
        for (let item = parent; item; item = item.parent)
            if (item === Overlay.overlay)
                return true
        return false
    }
    Keys.onShortcutOverride: event => event.accepted = takesReturn(event)
    Keys.onPressed: event => {
        if (!takesReturn(event))
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            clicked()
    }
    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 600
    FocusRing { control: control; radius: control.large ? 10 : 8 }
    padding: 6
    leftPadding: 12
    rightPadding: 12
    implicitHeight: large ? 36 : implicitContentHeight + topPadding + bottomPadding
    font: Brand.font(textStyle, prominent ? Font.DemiBold : Font.Medium)

    contentItem: RowLayout {
        spacing: 6
        Item { Layout.fillWidth: true }
        Spinner {
            objectName: "busySpinner"
            visible: control.busy
            color: control.symbolColor
        }
        Icon {
            visible: !control.busy && control.symbol.length > 0
            symbol: control.symbol
            size: control.font.pixelSize + 1
            color: control.dimmed ? Theme.faint : control.symbolColor
        }
        Text {
            objectName: "buttonTitle"
            visible: !control.busy || control.busyShowsText
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.dimmed ? Theme.faint : control.textColor
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: control.large ? 8 : 6
        color: control.dimmed ? (control.prominent || control.tinted ? Theme.sunk : Theme.surface)
             : control.prominent ? Qt.darker(control.tint, control.down ? 1.2 : 1)
             : control.tinted ? Qt.rgba(control.tint.r, control.tint.g, control.tint.b, control.down ? 0.2 : 0.1)
             : control.down ? Theme.sunk : Theme.surface
        border.color: control.dimmed ? Theme.line
                    : control.prominent ? "transparent"
                    : control.tinted ? Qt.rgba(control.tint.r, control.tint.g, control.tint.b, 0.35)
                    : Theme.line
        border.width: 1
    }
}
