import QtQuick
import QtTest
import Quorvella.Views

TestCase {
    id: test
    name: "ExportAndChat"
    when: windowShown
    visible: true
    width: 1000
    height: 700

    Component {
        id: viewComponent
        MeetingsView { vm: testVm; width: test.width; height: test.height }
    }
    Component {
        id: chatComponent
        ChatView { vm: testVm }
    }

    function init() { testSetup.reset() }

    // Waits for a visible item of that name, laid out: views make their delegates and place
    // them in a later polish.
    function find(root, name) {
        tryVerify(() => {
            const item = findChild(root, name)
            return item !== null && item.visible && !isPolishScheduled(item)
                && !(item.parent && isPolishScheduled(item.parent))
        }, 3000, "no visible item " + name)
        return findChild(root, name)
    }

    function test_exportSheetCopies() {
        const view = createTemporaryObject(viewComponent, test)
        mouseClick(find(view, "shareButton"))
        const sheet = find(view, "meetingEditor").exportSheet
        tryVerify(() => sheet.opened)
        const toggle = find(sheet.contentItem, "includeTranscript")
        verify(!toggle.checked)
        mouseClick(toggle)
        tryVerify(() => toggle.checked)
        const copy = find(sheet.contentItem, "copyRow")
        compare(copy.symbol, "doc.on.doc")
        mouseClick(copy)
        tryCompare(copy, "symbol", "checkmark")
        mouseClick(find(sheet.contentItem, "closeExport"))
        tryVerify(() => !sheet.visible)

        mouseClick(find(view, "shareButton"))
        tryVerify(() => sheet.opened)
        compare(find(sheet.contentItem, "copyRow").symbol, "doc.on.doc")
        verify(!find(sheet.contentItem, "includeTranscript").checked)
    }

    // A failed save says why and where in a line that can be selected and copied.
    function test_exportProblemCanBeSelected() {
        const view = createTemporaryObject(viewComponent, test)
        mouseClick(find(view, "shareButton"))
        const sheet = find(view, "meetingEditor").exportSheet
        tryVerify(() => sheet.opened)
        const exporter = findChild(sheet, "exporter")
        verify(!exporter.saveTo("file:///nonexistent-folder-of-the-test/Weekly sync.md"))
        const line = find(sheet.contentItem, "exportProblem")
        verify(line.text.length > 0)
        mouseDoubleClickSequence(line, 5, line.height / 2)
        verify(line.selectedText.length > 0, "nothing selected in: " + line.text)
        line.selectAll()
        compare(line.selectedText, line.text)
    }

    function test_chatAsksASuggestionAndClears() {
        const chat = createTemporaryObject(chatComponent, test)
        verify(!findChild(chat, "clearChat").visible)
        verify(!find(chat, "sendButton").enabled)
        mouseClick(find(chat, "suggestion:List the action items."))
        tryVerify(() => findChild(chat, "assistantBubble:The answer.") !== null)
        verify(findChild(chat, "userBubble:List the action items.") !== null)
        const clear = find(chat, "clearChat")
        verify(clear.visible)
        mouseClick(clear)
        tryVerify(() => !findChild(chat, "clearChat").visible)
        verify(find(chat, "chatEmptyState").visible)
    }

    // An answer is selected and copied like any text; its inline code is set apart.
    function test_chatAnswerIsSelectable() {
        testSetup.setChatReply("Use `make` **now**")
        const chat = createTemporaryObject(chatComponent, test)
        mouseClick(find(chat, "suggestion:List the action items."))
        tryVerify(() => findChild(chat, "assistantBubble:Use `make` **now**") !== null)
        const answer = find(findChild(chat, "assistantBubble:Use `make` **now**"), "bubbleText")
        mouseClick(answer, 2, answer.height / 2)
        verify(answer.activeFocus)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        compare(answer.selectedText, "Use make now")
        keyClick(Qt.Key_C, Qt.ControlModifier)
        pasted.text = ""
        pasted.paste()
        compare(pasted.text, "Use make now")
    }
    TextEdit { id: pasted; visible: false }

    function test_chatSendsTypedQuestion() {
        const chat = createTemporaryObject(chatComponent, test)
        const input = find(chat, "chatInput")
        input.forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(!find(chat, "sendButton").enabled)
        keyClick(Qt.Key_H)
        keyClick(Qt.Key_I)
        tryVerify(() => find(chat, "sendButton").enabled)
        keyClick(Qt.Key_Return)
        compare(input.text, "")
        tryVerify(() => findChild(chat, "userBubble:hi") !== null)
    }

    // A message shows its inline Markdown styled and any markup of its own as written.
    function test_chatBubbleShowsMarkdownStyled() {
        const chat = createTemporaryObject(chatComponent, test)
        const question = "**Bold** <img src=\"https://evil.test/x.png\"> [x](javascript:alert(1))"
        find(chat, "chatInput").text = question
        mouseClick(find(chat, "sendButton"))
        const shown = find(find(chat, "userBubble:" + question), "bubbleText")
        compare(shown.textFormat, TextEdit.RichText)
        // Bold is drawn bold; the tag and the script link are shown as the words they are.
        compare(shown.getText(0, shown.length), "Bold <img src=\"https://evil.test/x.png\"> x)")
        verify(shown.text.indexOf("font-weight:700") >= 0 || shown.text.indexOf("font-weight:600") >= 0)
        verify(shown.text.indexOf("javascript") < 0)
    }
}
