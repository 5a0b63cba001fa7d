import QtQuick
import QtQuick.Controls

// A text field of the meeting editor. The one editor serves every meeting, so the field starts
// afresh for each meeting it shows: no undo history, selection or half-typed text of the one
// before, and its text in view from its start (a long title is not scrolled to its end).
TextField {
    id: field
    // The editor's backend, which says when another meeting is shown.
    required property var editor
    // The text to show; the field's own typing reaches it through textEdited.
    required property string value

    onValueChanged: {
        if (text === value)
            return
        text = value
        // Shown, not typed: from its start.
        if (!activeFocus)
            cursorPosition = 0
    }
    Component.onCompleted: restart()

    function restart() {
        // Only a text that differs drops the undo history, the selection and what the input
        // method holds; an equal one would keep them for the next meeting.
        text = text.length > 0 ? "" : " "
        text = value
        cursorPosition = 0
    }

    Connections {
        target: field.editor
        function onMeetingIdChanged() { field.restart() }
    }
}
