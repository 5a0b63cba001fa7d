import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

// What a button's states look like, read from its drawn pixels: a disabled button's title
// turns grey and its fill loses the tint, while a busy one keeps its colours so its spinner
// stands out.
Rectangle {
    id: root
    width: 400
    height: 300
    color: "white"

    Component { id: buttonComponent; BrandButton { x: 20; y: 20; text: "Extract tasks"; symbol: "checklist" } }

    TestCase {
        name: "BrandButton"
        when: windowShown

        // The pixels of the button's spinner that pass `test`. Its dots are a few pixels wide:
        // their colour is told apart, not matched.
        function spinnerPixels(shot, test) {
            const spinner = findChild(shot.button, "busySpinner")
            const at = spinner.mapToItem(shot.button, 0, 0)
            let n = 0
            for (let x = at.x; x < at.x + spinner.width; ++x)
                for (let y = at.y; y < at.y + spinner.height; ++y)
                    if (test(shot.image.pixel(x, y)))
                        ++n
            return n
        }
        function near(a, b) {
            return Math.abs(a.r - b.r) < 0.04 && Math.abs(a.g - b.g) < 0.04 && Math.abs(a.b - b.b) < 0.04
        }
        // How many drawn pixels of the button have about this colour.
        function count(image, colour) {
            let n = 0
            for (let x = 0; x < image.width; ++x)
                for (let y = 0; y < image.height; ++y)
                    if (near(image.pixel(x, y), colour))
                        ++n
            return n
        }
        function drawn(properties) {
            const button = createTemporaryObject(buttonComponent, root, properties)
            waitForRendering(button)
            return { button: button, image: grabImage(button) }
        }
        function fill(image) { return image.pixel(4, image.height / 2) }

        function test_looks_data() {
            const wash = Qt.tint("white", Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1))
            return [
                { tag: "tinted", properties: { tinted: true }, fill: wash, title: Theme.accent },
                { tag: "tinted, disabled", properties: { tinted: true, enabled: false }, fill: Theme.sunk, title: Theme.faint },
                { tag: "bordered", properties: {}, fill: Theme.surface, title: Theme.ink },
                { tag: "bordered, disabled", properties: { enabled: false }, fill: Theme.surface, title: Theme.faint },
                { tag: "prominent", properties: { prominent: true }, fill: Theme.accent, title: Qt.rgba(1, 1, 1, 1) },
                { tag: "prominent, disabled", properties: { prominent: true, enabled: false }, fill: Theme.sunk, title: Theme.faint },
            ]
        }
        function test_looks(data) {
            const shot = drawn(data.properties)
            verify(near(fill(shot.image), data.fill), "fill " + fill(shot.image))
            verify(count(shot.image, data.title) > 10, "no title drawn in " + data.title)
            // A disabled button shows no trace of its enabled colours.
            if (data.properties.enabled === false) {
                compare(count(shot.image, Theme.accent), 0)
                compare(count(shot.image, Theme.ink), 0)
            }
        }

        // "Sign in" while signing in: disabled, but its fill and spinner keep full strength.
        function test_aBusyButtonShowsItsSpinnerPlainly() {
            const shot = drawn({ prominent: true, enabled: false, busy: true, text: "Sign in", symbol: "" })
            verify(near(fill(shot.image), Theme.accent), "fill " + fill(shot.image))
            verify(findChild(shot.button, "busySpinner").spinning)
            verify(spinnerPixels(shot, p => Math.min(p.r, p.g, p.b) > 0.85) > 0, "the spinner's lead dot is not drawn in full")
            verify(findChild(shot.button, "buttonTitle").visible)
        }

        // The library's actions show only the spinner while they run.
        function test_aBusyActionShowsOnlyItsSpinner() {
            const shot = drawn({ tinted: true, enabled: false, busy: true, busyShowsText: false })
            verify(findChild(shot.button, "busySpinner").visible)
            verify(!findChild(shot.button, "buttonTitle").visible)
            verify(spinnerPixels(shot, p => p.g < 0.5 && p.b > 0.8) > 0, "the spinner is not drawn in the tint")
        }
    }
}
