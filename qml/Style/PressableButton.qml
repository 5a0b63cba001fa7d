import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quorvella.UI
import Quorvella.Views

// A borderless button whose label shrinks to `pressScale` while pressed and springs back
// along Motion.press. The whole label rectangle takes clicks, transparent parts included.
T.AbstractButton {
    id: control
    property real pressScale: 0.92
    property color color: Theme.ink
    property alias hovering: hover.hovered

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    font: Brand.font(Brand.Body, Font.Normal)
    hoverEnabled: true

    HoverHandler { id: hover }
    // Qt Quick 6.4 leaves a button's press action unanswered: without this a screen reader's
    // or a switch's "press" does nothing.
    Accessible.onPressAction: if (enabled) clicked()

    ToolTip.visible: ToolTip.text.length > 0 && hovering
    ToolTip.delay: 600

    scale: pressed ? pressScale : 1
    Behavior on scale {
        NumberAnimation {
            duration: Motion.pressDuration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Motion.press
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.color
    }
    background: Item {}
    FocusRing { control: control }
}
