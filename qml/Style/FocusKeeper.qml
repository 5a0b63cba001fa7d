import QtQuick

// Keeps the keyboard on a control the user sees: when the control with the focus inside
// `area` is hidden or disabled (its meeting deleted, the step moved on, the action done), the
// focus goes to the first of `targets` that is shown and enabled, or else to the control
// before it that the keys reach. It shows there as any focus does after a key.
Item {
    id: keeper
    required property Item area
    // Items, or null for one not there.
    property var targets: []

    // The item inside the area that has the focus, or had it last.
    property Item held: null

    visible: false

    Connections {
        target: keeper.area.Window.window
        function onActiveFocusItemChanged() {
            const focused = keeper.area.Window.activeFocusItem
            if (keeper.isInside(focused, keeper.area)) {
                keeper.held = focused
                keeper.check()
                return
            }
            // A control that is disabled gives the focus up to what holds it, outside the area.
            const lost = keeper.held
            keeper.held = null
            if (lost && !(lost.visible && lost.enabled) && !(focused && focused.activeFocusOnTab))
                keeper.moveFrom(lost)
        }
    }
    // Checked once the change that hid it has settled: the control it should go to may be
    // shown by the same change.
    readonly property bool heldUsable: held !== null && held.visible && held.enabled
    onHeldUsableChanged: if (!heldUsable) Qt.callLater(keeper.check)

    function isInside(item, ancestor) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }
    function check() {
        const focused = keeper.held
        if (focused && focused === keeper.area.Window.activeFocusItem && !(focused.visible && focused.enabled))
            keeper.moveFrom(focused)
    }
    function moveFrom(item) {
        for (const target of keeper.targets) {
            if (target && target.visible && target.enabled) {
                target.forceActiveFocus()
                return
            }
        }
        const before = item.nextItemInFocusChain(false)
        if (before && before.visible && before.enabled)
            before.forceActiveFocus()
    }
}
