import QtQuick
import Quorvella.UI
import Quorvella.Views

// One line of the stored transcript in the meeting editor: plain text that wraps, showing the
// part of the editor's selection that falls on it. The selection itself, across lines, is
// `selection`'s; this line never takes the mouse or the keyboard.
TextEdit {
    required property int index
    required property string lineText
    required property TranscriptSelection selection

    // The part of the selection on this line, in characters.
    readonly property int selectedFrom: index < selection.startRow || index > selection.endRow ? 0
                                        : index === selection.startRow ? selection.startOffset : 0
    readonly property int selectedTo: index < selection.startRow || index > selection.endRow ? 0
                                      : index === selection.endRow ? selection.endOffset : lineText.length

    objectName: "storedTranscriptLine"
    text: lineText
    textFormat: TextEdit.PlainText
    readOnly: true
    // The I-beam pointer over the line; the presses go to `selection`, which lies above.
    selectByMouse: true
    activeFocusOnPress: false
    persistentSelection: true
    wrapMode: TextEdit.Wrap
    font: selection.lineFont
    color: Theme.ink
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    function showSelection() { select(selectedFrom, selectedTo) }
    onSelectedFromChanged: showSelection()
    onSelectedToChanged: showSelection()
    // A new line clears the shown selection. (Not on textChanged or lengthChanged: selecting
    // emits them again.)
    ListView.onReused: showSelection()
    Component.onCompleted: showSelection()
}
