import QtQuick
import QtTest
import Quorvella.Views

TestCase {
    name: "HelpButton"
    when: windowShown
    visible: true // TestCase hides itself by default, and hidden items take no clicks
    width: 400
    height: 300

    Component {
        id: helpComponent
        HelpButton { helpText: "A long help text that wraps inside the popover, never cut off, however many words it has." }
    }

    function test_clickTogglesPopover() {
        const help = createTemporaryObject(helpComponent, this)
        verify(!help.show)
        mouseClick(help)
        tryVerify(() => help.show)
        mouseClick(help)
        tryVerify(() => !help.show)
    }

    function test_pressShrinksToPressScale() {
        const help = createTemporaryObject(helpComponent, this)
        mousePress(help)
        verify(help.pressed)
        tryCompare(help, "scale", 0.92)
        mouseRelease(help)
        tryCompare(help, "scale", 1)
    }
}
