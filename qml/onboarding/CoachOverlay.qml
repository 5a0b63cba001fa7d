import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The guided tour over the home window: the window dimmed, a rounded hole with an accent
// ring around the current step's anchor, and a caption card beside it. It fills the area
// of the tour space; `rect` is that space's frame of the current step, or null.
Item {
    id: overlay
    objectName: "coachOverlay"
    required property TourController tour
    property var rect: null

    readonly property CoachGeometry geometry: coachGeometry
    // Everything that moves from step to step eases along Motion.easeInOut, unless the user
    // asked for less motion.
    component StepMove: Behavior {
        enabled: !Motion.reduceMotion
        NumberAnimation { duration: Motion.easeInOutDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.easeInOut }
    }

    CoachGeometry {
        id: coachGeometry
        hasAnchor: overlay.rect !== null && overlay.rect !== undefined
        anchor: hasAnchor ? overlay.rect : Qt.rect(0, 0, 0, 0)
        container: Qt.size(overlay.width, overlay.height)
        cardHeight: card.height
    }

    // The spotlight as drawn; it follows the geometry, eased between steps.
    property real spotX: coachGeometry.spot.x
    property real spotY: coachGeometry.spot.y
    property real spotW: coachGeometry.spot.width
    property real spotH: coachGeometry.spot.height
    StepMove on spotX {}
    StepMove on spotY {}
    StepMove on spotW {}
    StepMove on spotH {}
    onSpotXChanged: dim.requestPaint()
    onSpotYChanged: dim.requestPaint()
    onSpotWChanged: dim.requestPaint()
    onSpotHChanged: dim.requestPaint()

    // Return presses the primary button unless another button has the focus (each of them
    // takes Return itself); Escape skips the tour. The caption card takes the focus when it
    // comes up, so a reader announces it by its step: the loader that shows the overlay does
    // not hand the focus on by itself.
    Keys.onReturnPressed: overlay.tour.next()
    Keys.onEnterPressed: overlay.tour.next()
    Keys.onEscapePressed: overlay.tour.skip()
    focus: true
    Component.onCompleted: card.forceActiveFocus()
    // Back is hidden on the first step: the keyboard goes to Next.
    FocusKeeper { area: card; targets: [nextButton] }

    // Dim layer with the hole erased from it; a tap anywhere on it, the hole included, moves on.
    Canvas {
        id: dim
        objectName: "dimLayer"
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.globalCompositeOperation = "source-over"
            ctx.fillStyle = Qt.rgba(0, 0, 0, 0.6)
            ctx.fillRect(0, 0, width, height)
            if (!coachGeometry.hasSpot)
                return
            ctx.globalCompositeOperation = "destination-out"
            ctx.fillStyle = "black"
            ctx.beginPath()
            ctx.roundedRect(overlay.spotX, overlay.spotY, overlay.spotW, overlay.spotH, 14, 14)
            ctx.fill()
        }
        Connections {
            target: coachGeometry
            function onGeometryChanged() { dim.requestPaint() }
        }
        MouseArea { anchors.fill: parent; onClicked: overlay.tour.next() }
    }

    // The ring around the hole, glowing in the accent; it takes no clicks.
    Item {
        objectName: "spotRing"
        visible: coachGeometry.hasSpot
        x: overlay.spotX
        y: overlay.spotY
        width: overlay.spotW
        height: overlay.spotH
        Shadow {
            objectName: "ringGlow"
            anchors.fill: parent
            cornerRadius: 14
            outline: 2.5
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
            blur: 8
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.color: Theme.accent
            border.width: 2.5
        }
    }

    // The caption card; clicks on it outside its buttons do nothing.
    Item {
        id: card
        objectName: "captionCard"
        // A screen reader reads the caption as a dialog named by the step's title.
        Accessible.role: Accessible.Dialog
        Accessible.name: overlay.tour.currentTitle
        Accessible.focusable: true
        x: coachGeometry.cardX
        y: coachGeometry.cardY
        width: coachGeometry.cardWidth
        height: cardFrame.implicitHeight
        StepMove on x {}
        StepMove on y {}

        MouseArea { anchors.fill: parent }

        Card {
            id: cardFrame
            anchors.fill: parent
            spacing: 8
            radius: 14
            shadowOpacity: 0.22
            shadowBlur: 20
            shadowOffset: 8
            Text {
                objectName: "stepCounter"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("%1 of %2").arg(overlay.tour.index + 1).arg(overlay.tour.steps.length)
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: Brand.font(Brand.Caption2, Font.Normal).pixelSize
                color: Theme.faint
            }
            Text {
                objectName: "stepTitle"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: overlay.tour.currentTitle
                textFormat: Text.PlainText
                font: Brand.font(Brand.Headline, Font.DemiBold)
                color: Theme.ink
            }
            Text {
                objectName: "stepText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: overlay.tour.currentText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Brand.font(Brand.Callout, Font.Normal)
                color: Theme.muted
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 2
                PressableButton {
                    objectName: "skipButton"
                    text: qsTr("Skip")
                    contentItem: Text { text: qsTr("Skip"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.faint }
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: overlay.tour.skip()
                }
                Item { Layout.fillWidth: true }
                BrandButton {
                    objectName: "backButton"
                    visible: overlay.tour.index !== 0
                    implicitHeight: 28
                    text: qsTr("Back")
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: overlay.tour.back()
                }
                BrandButton {
                    id: nextButton
                    objectName: "nextButton"
                    prominent: true
                    implicitHeight: 28
                    text: overlay.tour.isLastStep ? qsTr("Done") : qsTr("Next")
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: overlay.tour.next()
                }
            }
        }
    }
}
