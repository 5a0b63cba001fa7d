import QtQuick
import Qt5Compat.GraphicalEffects
import Quorvella.UI
import Quorvella.Views

// The soft shadow that a rounded shape casts, drawn behind it: `color` blurred over `blur`
// points and moved `offsetY` down. Fill the shape's frame with it and draw the shape on top.
// With `outline` above 0 the shape is only its stroke of that width, which makes a glow
// around a ring. The blur is rendered once and kept, so a shadow at rest never draws again.
Item {
    id: shadow
    property real cornerRadius: 0
    property real blur: 0
    property real offsetY: 0
    property color color: "black"
    property real outline: 0

    // The shape only lends its outline to the effect; the effect draws the shadow alone.
    Rectangle {
        id: shape
        anchors.fill: parent
        visible: false
        radius: shadow.cornerRadius
        color: shadow.outline > 0 ? "transparent" : "white"
        border.color: "white"
        border.width: shadow.outline
    }
    DropShadow {
        objectName: "shadowEffect"
        anchors.fill: shape
        source: shape
        color: shadow.color
        radius: shadow.blur
        samples: 2 * Math.ceil(shadow.blur) + 1
        verticalOffset: shadow.offsetY
        transparentBorder: true
        cached: true
    }
}
