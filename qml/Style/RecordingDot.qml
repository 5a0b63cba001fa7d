import QtQuick
import Quorvella.UI
import Quorvella.Views

// The status pill's dot: live red and pulsing between full and 0.35 opacity while active,
// the secondary grey and still otherwise or under reduce motion.
Rectangle {
    id: dot
    property bool active: false
    readonly property bool pulse: active && !Motion.reduceMotion

    width: 9
    height: 9
    radius: 4.5
    color: active ? Theme.live : Theme.muted

    SequentialAnimation on opacity {
        running: dot.pulse
        loops: Animation.Infinite
        NumberAnimation { to: 0.35; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { to: 1; duration: 900; easing.type: Easing.InOutQuad }
        onRunningChanged: if (!running) dot.opacity = 1
    }
}
