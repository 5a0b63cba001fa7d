import QtQuick
import Quorvella.UI
import Quorvella.Views

// One message of the conversation: the user's on the trailing side in the accent colour, the
// assistant's (any other role) on the leading side, with at least 44 free on the other side.
// Its height follows its wrapped text at once (no layout pass in between), so the list knows
// where its end is as soon as a message arrives.
Item {
    id: bubble
    required property string role
    required property string text
    readonly property bool mine: role === "user"

    objectName: (mine ? "userBubble:" : "assistantBubble:") + text
    implicitHeight: frame.height

    Rectangle {
        id: frame
        x: bubble.mine ? bubble.width - width : 0
        width: label.width + 24
        height: label.height + 16
        radius: 14
        color: bubble.mine ? Theme.accent : Theme.surface
        border.width: 1
        border.color: bubble.mine ? "transparent" : Theme.line
        // Read-only and selectable with the mouse and the keyboard (Ctrl+C copies). The
        // renderer's output holds only escaped text, emphasis, code and checked links.
        TextEdit {
            id: label
            objectName: "bubbleText"
            Accessible.role: Accessible.StaticText
            Accessible.name: Accessible.stripHtml(text)
            x: 12
            y: 8
            width: Math.max(0, Math.min(implicitWidth, bubble.width - 44 - 24))
            text: InlineMarkdown.toRichText(bubble.text, bubble.mine ? "white" : Theme.accent)
            textFormat: TextEdit.RichText
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.Wrap
            font: Brand.font(Brand.Callout, Font.Normal)
            color: bubble.mine ? "white" : Theme.ink
            selectionColor: bubble.mine ? Theme.ink : Theme.accent
            onLinkActivated: link => Qt.openUrlExternally(link)
        }
    }
}
