import QtQuick
import Quorvella.UI
import Quorvella.Views

// The status pill's dot: live red and pulsing between full and 0.35 opacity while active,
// the secondary grey and still otherwise or under reduce motion. The pulse steps a dozen
// times a second rather than at every frame, as the equalizer beside it does.
Rectangle {
    id: dot
    property bool active: false
    readonly property bool pulse: active && visible && !Motion.reduceMotion
    // Milliseconds of pulse so far: 900 ms fading to 0.35, 900 ms back, easing in and out.
    property int elapsed: 0

    width: 9
    height: 9
    radius: 4.5
    color: active ? Theme.live : Theme.muted
    opacity: {
        if (!pulse)
            return 1
        const phase = elapsed % 1800
        const u = phase < 900 ? phase / 900 : (1800 - phase) / 900
        const eased = u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u)
        return 1 - 0.65 * eased
    }

    Timer {
        interval: 83
        repeat: true
        running: dot.pulse
        onTriggered: dot.elapsed += interval
        onRunningChanged: dot.elapsed = 0
    }
}
