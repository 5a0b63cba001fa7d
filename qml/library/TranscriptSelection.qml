import QtQuick
import Quorvella.UI
import Quorvella.Views

// The selection of the meeting editor's stored transcript, whose lines are the rows of `view`
// (StoredTranscriptLine). It lies over the view and takes the presses that land on a line,
// and the keyboard once clicked: a drag selects across lines (scrolling while the pointer is
// past the top or bottom edge), Shift+click extends, a double-click takes a word, the arrows,
// Home, End, Page Up and Page Down move and with Shift extend, Ctrl+A selects everything and
// Ctrl+C copies. Positions are a line and a
// character offset in it, and the copied text comes from the lines' model, so lines scrolled
// out of view are copied too. Presses elsewhere go on to what lies below.
MouseArea {
    id: selection
    required property ListView view
    // The lines' model (TranscriptLineModel) and the editor that copies.
    required property var lines
    required property var editor
    required property font lineFont

    // Where the selection started and where it ends now (the caret); a row of -1 is none.
    property int anchorRow: -1
    property int anchorOffset: 0
    property int activeRow: -1
    property int activeOffset: 0
    readonly property bool forward: anchorRow < activeRow || (anchorRow === activeRow && anchorOffset <= activeOffset)
    readonly property int startRow: forward ? anchorRow : activeRow
    readonly property int startOffset: forward ? anchorOffset : activeOffset
    readonly property int endRow: forward ? activeRow : anchorRow
    readonly property int endOffset: forward ? activeOffset : anchorOffset
    readonly property bool hasSelection: anchorRow >= 0 && (anchorRow !== activeRow || anchorOffset !== activeOffset)

    preventStealing: true
    // No accessible object of its own: lying over the whole editor, it would be what a screen
    // reader finds under the pointer anywhere. The lines, the fields and the tasks below it are
    // read each for itself.

    function moveTo(row, offset, extend) {
        if (!extend || anchorRow < 0) {
            anchorRow = row
            anchorOffset = offset
        }
        activeRow = row
        activeOffset = offset
    }

    function clear() {
        anchorRow = -1
        activeRow = -1
    }

    // The line and offset under a point of this area, or null where there is no line. While
    // dragging, a point above the first line or below the last gives that line's start or end.
    function lineAt(x, y, dragging) {
        const inView = Math.max(0, Math.min(y, height - 1))
        const at = mapToItem(view.contentItem, x, inView)
        const row = view.indexAt(view.width / 2, at.y)
        if (row >= 0) {
            const line = view.itemAtIndex(row)
            return {row: row, offset: line.positionAt(at.x - line.x, at.y - line.y)}
        }
        if (!dragging || view.count === 0)
            return null
        const header = view.headerItem
        if (header && at.y < header.y + header.height)
            return {row: 0, offset: 0}
        const footer = view.footerItem
        if (footer && at.y >= footer.y)
            return {row: view.count - 1, offset: lines.lineLength(view.count - 1)}
        return null
    }

    // Scrolls the view by `dy`, within its content.
    function scrollBy(dy) {
        const top = view.originY
        const bottom = Math.max(top, view.originY + view.contentHeight - view.height)
        view.contentY = Math.max(top, Math.min(bottom, view.contentY + dy))
    }

    // The line and offset a page below (`pages` 1) or above (-1) the caret: the view scrolls
    // by its height and the caret keeps its place in it. Where the view can scroll no further,
    // the caret goes to the first or the last line's end.
    function pageFrom(row, offset, pages) {
        const line = view.itemAtIndex(row)
        const caret = line ? line.positionToRectangle(offset) : Qt.rect(0, 0, 0, 0)
        const x = line ? line.x + caret.x : 0
        const inView = line ? line.y + caret.y + caret.height / 2 - view.contentY : 0
        const before = view.contentY
        scrollBy(pages * view.height)
        if (view.contentY === before) {
            const last = view.count - 1
            return pages > 0 ? {row: last, offset: lines.lineLength(last)} : {row: 0, offset: 0}
        }
        view.forceLayout()
        const at = mapFromItem(view.contentItem, x, view.contentY + inView)
        return lineAt(at.x, at.y, true) || {row: row, offset: offset}
    }

    function dragTo(x, y) {
        const at = lineAt(x, y, true)
        if (at)
            moveTo(at.row, at.offset, true)
    }

    onPressed: mouse => {
        const at = lineAt(mouse.x, mouse.y, false)
        if (!at) {
            mouse.accepted = false
            return
        }
        forceActiveFocus(Qt.MouseFocusReason)
        moveTo(at.row, at.offset, mouse.modifiers & Qt.ShiftModifier)
    }
    onPositionChanged: mouse => dragTo(mouse.x, mouse.y)
    onDoubleClicked: mouse => {
        const at = lineAt(mouse.x, mouse.y, false)
        if (!at)
            return
        const word = lines.wordAt(at.row, at.offset)
        moveTo(at.row, word[0], false)
        moveTo(at.row, word[1], true)
    }

    // Past the top or bottom edge while dragging, the view scrolls on and the selection with it.
    Timer {
        interval: 50
        repeat: true
        running: selection.pressed && (selection.mouseY < 0 || selection.mouseY >= selection.height)
        onTriggered: {
            selection.scrollBy(selection.mouseY < 0 ? selection.mouseY : selection.mouseY - selection.height)
            selection.dragTo(selection.mouseX, selection.mouseY)
        }
    }

    Keys.onPressed: event => {
        if (event.matches(StandardKey.Copy)) {
            if (hasSelection)
                editor.copyTranscript(anchorRow, anchorOffset, activeRow, activeOffset)
            event.accepted = true
            return
        }
        const last = view.count - 1
        if (last < 0)
            return
        if (event.matches(StandardKey.SelectAll)) {
            moveTo(0, 0, false)
            moveTo(last, lines.lineLength(last), true)
            event.accepted = true
            return
        }
        let row = Math.max(0, activeRow)
        let offset = activeOffset
        const control = event.modifiers & Qt.ControlModifier
        switch (event.key) {
        case Qt.Key_Left:
            if (offset > 0)
                --offset
            else if (row > 0)
                offset = lines.lineLength(--row)
            break
        case Qt.Key_Right:
            if (offset < lines.lineLength(row))
                ++offset
            else if (row < last) {
                ++row
                offset = 0
            }
            break
        case Qt.Key_Up:
            row = Math.max(0, row - 1)
            offset = Math.min(offset, lines.lineLength(row))
            break
        case Qt.Key_Down:
            row = Math.min(last, row + 1)
            offset = Math.min(offset, lines.lineLength(row))
            break
        case Qt.Key_Home:
            if (control)
                row = 0
            offset = 0
            break
        case Qt.Key_End:
            if (control)
                row = last
            offset = lines.lineLength(row)
            break
        case Qt.Key_PageUp:
        case Qt.Key_PageDown: {
            const paged = pageFrom(row, offset, event.key === Qt.Key_PageDown ? 1 : -1)
            row = paged.row
            offset = paged.offset
            break
        }
        default:
            return
        }
        moveTo(row, offset, event.modifiers & Qt.ShiftModifier)
        view.positionViewAtIndex(row, ListView.Contain)
        event.accepted = true
    }

    // Tab and Shift+Tab go on from the lines' place in the page, between the fields above them
    // and the tasks below, though this area lies outside the page's own items. (The lines come
    // after the fields and tasks are made, so the page's own order of items says nothing.)
    function focusNext(forward) {
        const next = forward ? (view.footerItem ? view.footerItem.nextItemInFocusChain(true) : null)
                             : lastFieldAbove()
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        return next !== null
    }
    function lastFieldAbove() {
        const header = view.headerItem
        let last = null
        for (let item = header ? header.nextItemInFocusChain(true) : null; item && item !== last && isInside(item, header);
             item = item.nextItemInFocusChain(true))
            last = item
        return last
    }
    function isInside(item, ancestor) {
        for (let p = item; p; p = p.parent)
            if (p === ancestor)
                return true
        return false
    }
    Keys.onTabPressed: event => event.accepted = focusNext(true)
    Keys.onBacktabPressed: event => event.accepted = focusNext(false)

    // A new transcript starts without a selection.
    Connections {
        target: selection.lines
        function onModelReset() { selection.clear() }
    }
}
