import QtQuick
import Quorvella.UI
import Quorvella.Views

// The soft shadow that a rounded shape casts, drawn behind it: `color` (its opacity is the
// shadow's) blurred over `blur` points and moved `offsetY` down. Fill the shape's frame with
// it and draw the shape on top. With `outline` above 0 the shape is only its stroke of that
// width, which makes a glow around a ring.
//
// The blur is sixteen copies of the shape, grown or shrunk by the quantiles of the normal
// distribution and each given an equal share of the opacity: stacked, they fade out as a
// Gaussian blur of the edge does, with `blur` counted as two standard deviations. Being plain
// rectangles, they draw on every scene graph, software included, and only when they change.
Item {
    id: shadow
    property real cornerRadius: 0
    property real blur: 0
    property real offsetY: 0
    property color color: "black"
    property real outline: 0

    // Φ⁻¹((k + 0.5) / 16) for k = 0 … 15.
    readonly property var quantiles: [-1.863, -1.318, -1.01, -0.776, -0.579, -0.402, -0.237, -0.078,
                                      0.078, 0.237, 0.402, 0.579, 0.776, 1.01, 1.318, 1.863]
    readonly property color layerColor: Qt.rgba(color.r, color.g, color.b,
                                                1 - Math.pow(1 - color.a, 1 / quantiles.length))

    Repeater {
        model: shadow.quantiles
        Rectangle {
            required property real modelData
            readonly property real grow: modelData * shadow.blur / 2
            x: -grow
            y: shadow.offsetY - grow
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            visible: width > 0 && height > 0
            radius: Math.max(0, shadow.cornerRadius + grow)
            color: shadow.outline > 0 ? "transparent" : shadow.layerColor
            border.width: shadow.outline
            border.color: shadow.layerColor
        }
    }
}
