import QtQuick

// Keeps the control with the keyboard's focus in sight: when the focus moves (Tab, a click)
// to an item inside `flickable` that lies partly outside its visible part, the flickable
// scrolls just far enough to show it.
Item {
    id: follower
    required property Flickable flickable
    readonly property int margin: 8

    visible: false

    Connections {
        target: follower.flickable ? follower.flickable.Window.window : null
        function onActiveFocusItemChanged() {
            const flick = follower.flickable
            const item = flick.Window.activeFocusItem
            let inside = false
            for (let p = item; p && !inside; p = p.parent)
                inside = p === flick.contentItem
            if (!inside)
                return
            const top = item.mapToItem(flick.contentItem, 0, 0).y
            const bottom = top + item.height
            const lowest = Math.max(flick.originY, flick.originY + flick.contentHeight - flick.height)
            if (top - follower.margin < flick.contentY)
                flick.contentY = Math.max(flick.originY, top - follower.margin)
            else if (bottom + follower.margin > flick.contentY + flick.height)
                flick.contentY = Math.min(lowest, bottom + follower.margin - flick.height, top - follower.margin)
        }
    }
}
