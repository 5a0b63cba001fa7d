import QtQuick
import Quorvella.UI
import Quorvella.Views

// Four accent bars that swing in a staggered wave while a recording runs; with reduce
// motion they stand still at full height. The wave steps a dozen times a second rather than
// at every frame: it runs for a whole meeting, and each step redraws the window.
Row {
    id: equalizer
    property bool animate: false
    // Hidden, it must not animate: an endless animation redraws the window at every frame.
    readonly property bool animating: visible && animate && !Motion.reduceMotion
    // Milliseconds of wave so far; each bar starts 120 ms after the one before it and takes
    // 500 ms to grow from 30 % to full height and 500 ms to shrink back, easing in and out.
    property int elapsed: 0
    spacing: 2
    height: 11
    Component.onCompleted: animate = true

    Timer {
        interval: 83
        repeat: true
        running: equalizer.animating
        onTriggered: equalizer.elapsed += interval
        onRunningChanged: equalizer.elapsed = 0
    }

    function heightAt(index) {
        if (!animating)
            return animate ? 1 : 0.3
        const local = elapsed - index * 120
        if (local <= 0)
            return 0.3
        const phase = local % 1000
        const u = phase < 500 ? phase / 500 : (1000 - phase) / 500
        const eased = u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u)
        return 0.3 + 0.7 * eased
    }

    Repeater {
        model: 4
        Rectangle {
            id: bar
            required property int index
            width: 2.5
            height: 11
            radius: 1.25
            color: Theme.accent
            transform: Scale {
                origin.x: bar.width / 2
                origin.y: bar.height
                yScale: equalizer.heightAt(bar.index)
            }
        }
    }
}
