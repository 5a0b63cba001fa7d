import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

// A card's soft shadow: blurred, so it darkens the page beside the card as well as below it
// and fades with the distance, where an offset slab stops at a hard edge; and drawn once.
Rectangle {
    id: root
    width: 400
    height: 300
    color: "white"

    Card {
        id: card
        x: 100
        y: 80
        width: 200
        height: 100
        radius: 14
        shadowOpacity: 0.22
        shadowBlur: 20
        shadowOffset: 8
    }

    // The tour's ring: a glow on both sides of its stroke, none in the middle of the hole.
    Shadow {
        id: glow
        x: 40
        y: 200
        width: 80
        height: 60
        cornerRadius: 14
        outline: 2.5
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
        blur: 8
    }

    SignalSpy { id: frames; target: root.Window.window; signalName: "frameSwapped" }

    TestCase {
        name: "Shadow"
        when: windowShown

        function test_aCardCastsABlurredShadow() {
            waitForRendering(root)
            const image = grabImage(root)
            const grey = (x, y) => image.pixel(x, y).r
            // Below the card it is darkest near the edge and fades with the distance.
            verify(grey(200, 184) < 0.9, "below the card: " + grey(200, 184))
            verify(grey(200, 184) < grey(200, 196))
            verify(grey(200, 196) < grey(200, 208))
            // Beside the card too, which an offset slab leaves white.
            verify(grey(304, 140) < 0.97, "beside the card: " + grey(304, 140))
            // Far from it the page is untouched, and the card itself is the surface.
            compare(grey(20, 20), 1)
            compare(grey(200, 130), 1)
        }

        function test_aRingGlowsOnBothSidesOfItsStroke() {
            waitForRendering(root)
            const image = grabImage(root)
            const tinted = (x, y) => image.pixel(x, y).g < 0.97
            verify(tinted(36, 230), "outside the ring")
            verify(tinted(45, 230), "inside the ring")
            verify(!tinted(80, 230), "in the middle of the hole")
        }

        function test_aShadowAtRestDrawsNothing() {
            // The spy sees the window draw when something changes...
            frames.clear()
            card.height = 120
            tryVerify(() => frames.count > 0, 5000, "the window never drew")
            wait(300)
            // ...and then nothing, while nothing does.
            frames.clear()
            wait(1000)
            compare(frames.count, 0)
            card.height = 100
        }
    }
}
