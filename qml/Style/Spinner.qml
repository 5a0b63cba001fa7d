import QtQuick
import Quorvella.UI
import Quorvella.Views

// The small indeterminate spinner: eight dots around a circle, the brightest one stepping on
// ten times a second. It steps only while shown and `running`, and at ten frames a second
// instead of every frame, so a spinner that waits a minute costs little.
Item {
    id: spinner
    property bool running: true
    property color color: Theme.muted
    property int size: 14
    property int lead: 0
    // Whether it is stepping now, for tests and callers that wait on it.
    readonly property bool spinning: stepper.running

    implicitWidth: size
    implicitHeight: size

    Timer {
        id: stepper
        interval: 100
        repeat: true
        running: spinner.running && spinner.visible
        onTriggered: spinner.lead = (spinner.lead + 1) % 8
    }

    Repeater {
        model: 8
        Rectangle {
            required property int index
            readonly property real angle: index * Math.PI / 4
            readonly property real dot: Math.max(2, spinner.size / 5)
            width: dot
            height: dot
            radius: dot / 2
            color: spinner.color
            x: (spinner.width - dot) / 2 + Math.sin(angle) * (spinner.width - dot) / 2
            y: (spinner.height - dot) / 2 - Math.cos(angle) * (spinner.height - dot) / 2
            // The lead dot full, the ones behind it fading out.
            opacity: 1 - ((spinner.lead - index + 8) % 8) * 0.11
        }
    }
}
