import QtQuick
import QtQuick.Templates as T

// What every popup, sheet, panel and dialog does with the keyboard; declared inside it. It
// takes the focus as it opens, so that Tab stays inside it and Escape closes it, and gives
// the focus back to the control that opened it as it closes. A dialog holds the focus
// itself, read by its title, so that Return is its default action and Space presses no
// button by chance; any other popup puts it on its first control, unless one of its own
// took it as it opened.
QtObject {
    id: keys
    required property T.Popup popup
    // Where the focus goes back to, when not to the control that opened the popup.
    property Item returnTo: null

    property Item opener: null
    // The popup leaves its window as it closes.
    property var window: null
    readonly property Item frame: popup.contentItem ? popup.contentItem.parent : null

    // A control the keys reach that the user sees.
    function canTake(item) {
        return item !== null && item !== undefined && item.visible && item.enabled && item.activeFocusOnTab
    }
    function isInside(item, ancestor) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }

    readonly property Connections watcher: Connections {
        target: keys.popup
        function onAboutToShow() {
            keys.window = keys.frame ? keys.frame.Window.window : null
            keys.opener = keys.window ? keys.window.activeFocusItem : null
        }
        function onOpened() {
            const focused = keys.frame.Window.activeFocusItem
            if (focused !== keys.frame && keys.isInside(focused, keys.frame))
                return
            if (keys.popup instanceof T.Dialog) {
                keys.frame.Accessible.name = keys.popup.title
                keys.frame.forceActiveFocus()
            } else {
                keys.frame.nextItemInFocusChain(true).forceActiveFocus()
            }
        }
        function onClosed() {
            const window = keys.window
            const back = keys.returnTo || keys.opener
            if (keys.canTake(back))
                back.forceActiveFocus()
            // Opened with no control focused (by a screen reader's press, or by the program), or
            // its opener gone meanwhile: the keyboard goes to the window's first control rather
            // than nowhere.
            else if (window && !keys.canTake(window.activeFocusItem) && window.contentItem.nextItemInFocusChain(true))
                window.contentItem.nextItemInFocusChain(true).forceActiveFocus()
        }
    }
}
