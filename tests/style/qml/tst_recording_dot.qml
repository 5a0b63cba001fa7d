import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

TestCase {
    name: "RecordingDot"
    when: windowShown
    visible: true
    width: 100
    height: 100

    Component { id: dotComponent; RecordingDot {} }

    // Live red and pulsing while active; once inactive, still, full and the secondary grey.
    function test_turnsSecondaryAndStillWhenInactive() {
        const dot = createTemporaryObject(dotComponent, this)
        verify(Qt.colorEqual(dot.color, Theme.muted))
        dot.active = true
        verify(Qt.colorEqual(dot.color, Theme.live))
        tryVerify(() => dot.opacity < 1)
        // Hidden, it stands still: a pulse nobody sees must not redraw the window.
        dot.visible = false
        compare(dot.opacity, 1)
        dot.visible = true
        tryVerify(() => dot.opacity < 1)
        dot.active = false
        verify(Qt.colorEqual(dot.color, Theme.muted))
        compare(dot.opacity, 1)
    }
}
