import QtQuick
import Quorvella.UI
import Quorvella.Views

// Four accent bars that swing in a staggered wave while a recording runs; with reduce
// motion they stand still at full height.
Row {
    id: equalizer
    property bool animate: false
    // Hidden, it must not animate: an endless animation redraws the window at every frame.
    readonly property bool animating: visible && animate && !Motion.reduceMotion
    spacing: 2
    height: 11
    Component.onCompleted: animate = true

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
                id: barScale
                origin.x: bar.width / 2
                origin.y: bar.height
                yScale: equalizer.animate ? 1 : 0.3
            }
            SequentialAnimation {
                running: equalizer.animating
                onRunningChanged: if (!running) barScale.yScale = equalizer.animate ? 1 : 0.3
                PauseAnimation { duration: bar.index * 120 }
                SequentialAnimation {
                    loops: Animation.Infinite
                    NumberAnimation { target: barScale; property: "yScale"; from: 0.3; to: 1; duration: 500; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: barScale; property: "yScale"; from: 1; to: 0.3; duration: 500; easing.type: Easing.InOutQuad }
                }
            }
        }
    }
}
