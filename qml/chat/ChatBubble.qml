import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// One message of the conversation: the user's on the trailing side in the accent colour, the
// assistant's (any other role) on the leading side.
RowLayout {
    id: bubble
    required property string role
    required property string text
    readonly property bool mine: role === "user"

    objectName: (mine ? "userBubble:" : "assistantBubble:") + text

    Item { visible: bubble.mine; Layout.fillWidth: true; Layout.minimumWidth: 44 }
    Rectangle {
        Layout.maximumWidth: bubble.width - 44
        implicitWidth: label.implicitWidth + 24
        implicitHeight: label.implicitHeight + 16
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
            width: Math.min(implicitWidth, bubble.width - 44 - 24)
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
    Item { visible: !bubble.mine; Layout.fillWidth: true; Layout.minimumWidth: 44 }
}
