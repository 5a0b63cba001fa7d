import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The record card's status pill: the live dot, "Recording" and the equalizer while
// recording; a spinner with accent text while busy; a faint dot with the status otherwise.
// Narrower than its text, it shortens the text with an ellipsis and shows it whole in its
// tooltip.
Item {
    id: pill
    property int mode: HomeCards.Quiet
    property string text

    objectName: "statusPill"
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10

    HoverHandler { id: hover }
    ToolTip {
        id: tip
        objectName: "statusPillToolTip"
        visible: hover.hovered && label.truncated
        delay: 600
        text: pill.text
        width: Math.min(implicitWidth, 360)
        // The status may carry words from outside (an error's): shown as typed.
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: tip.font
            color: tip.palette.toolTipText
        }
    }

    Shadow {
        anchors.fill: parent
        cornerRadius: height / 2
        color: Qt.rgba(0, 0, 0, 0.05)
        blur: 3
        offsetY: 1
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.surface
        border.color: Theme.line
        border.width: 1
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 6

        RecordingDot {
            visible: pill.mode === HomeCards.Live
            active: visible
        }
        Spinner {
            objectName: "pillSpinner"
            visible: pill.mode === HomeCards.Busy
            size: 12
            color: Theme.accent
        }
        Rectangle {
            visible: pill.mode === HomeCards.Quiet
            width: 7
            height: 7
            radius: 3.5
            color: Theme.faint
        }
        Text {
            id: label
            objectName: "statusPillText"
            // A reader hears each new status, whole, as the name changes.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: pill.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.fillWidth: true
            font: Brand.font(Brand.Caption, Font.DemiBold)
            color: pill.mode === HomeCards.Live ? Theme.live
                 : pill.mode === HomeCards.Busy ? Theme.accent : Theme.muted
        }
        Equalizer {
            objectName: "equalizer"
            visible: pill.mode === HomeCards.Live
        }
    }
}
