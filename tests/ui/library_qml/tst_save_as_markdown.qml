import QtQuick
import QtTest
import Quorvella.Views

// "Save as Markdown…" of the export sheet. tst_library_save_without_portal runs this file once
// more under the desktop portal's platform theme with no portal on the bus: the theme offers the
// desktop's dialog, Qt cannot show it and would fall back to its own, which replaces a file
// without asking; our panel must show in its place.
TestCase {
    id: test
    name: "SaveAsMarkdown"
    when: windowShown
    visible: true
    width: 1000
    height: 700

    Component {
        id: viewComponent
        MeetingsView { vm: testVm; width: test.width; height: test.height }
    }

    function init() { testSetup.reset() }

    // Waits for a visible item of that name, laid out.
    function find(root, name) {
        tryVerify(() => {
            const item = findChild(root, name)
            return item !== null && item.visible && !isPolishScheduled(item)
                && !(item.parent && isPolishScheduled(item.parent))
        }, 3000, "no visible item " + name)
        return findChild(root, name)
    }

    // The panel opens with the keyboard in the name field, which reads "Weekly sync.md"; Return
    // over a file of that name asks first: "Cancel" keeps its bytes, "Replace" writes the export.
    // A name not taken yet is written at once, as a Markdown file. The panel's button reads "Save".
    function test_savingOverAFileAsksFirst() {
        // Only the portal theme offers the desktop's dialog here: the run without a portal takes
        // the path where Qt would fall back to its own.
        compare(testSetup.themeOffersFileDialogs(), testSetup.platformThemeAsked() === "xdgdesktopportal")
        const folder = testSetup.scratchFolder()
        const existing = folder + "/Weekly sync.md"
        verify(testSetup.writeFile(existing, "the first meeting's notes"))
        const view = createTemporaryObject(viewComponent, test)
        mouseClick(find(view, "shareButton"))
        const sheet = find(view, "meetingEditor").exportSheet
        tryVerify(() => sheet.opened)
        const dialog = findChild(sheet, "saveDialog")
        mouseClick(find(sheet.contentItem, "saveRow"))
        const panel = findChild(dialog, "saveDialogPanel")
        tryVerify(() => panel.opened, 5000, "the save panel did not open")
        const name = find(panel.contentItem, "fileNameField")
        compare(name.text, "Weekly sync.md")
        compare(name.Accessible.name, "Save as:")
        tryVerify(() => name.activeFocus, 3000, "the name field does not have the keyboard")
        const save = find(panel.contentItem, "acceptPanel")
        compare(save.text, "Save")
        findChild(dialog, "browser").folder = "file://" + folder
        tryCompare(find(panel.contentItem, "folderPath"), "text", folder)

        const question = findChild(dialog, "saveDialogReplace")
        keyClick(Qt.Key_Return)
        tryVerify(() => question.opened)
        compare(question.title, "“Weekly sync.md” already exists. Do you want to replace it?")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !question.visible)
        verify(panel.opened)
        tryVerify(() => name.activeFocus, 3000, "the name field does not have the keyboard after Escape")

        // Asked by a click on "Save" and answered "Cancel" with a click: the keyboard is back in
        // the name field all the same, and Return asks again.
        mouseClick(save)
        tryVerify(() => question.opened)
        mouseClick(find(question.footer, "cancelReplace"))
        tryVerify(() => !question.visible)
        verify(panel.opened)
        compare(testSetup.readFile(existing), "the first meeting's notes")
        tryVerify(() => name.activeFocus, 3000, "the name field does not have the keyboard after Cancel")
        keyClick(Qt.Key_Return)
        tryVerify(() => question.opened)
        mouseClick(find(question.footer, "confirmReplace"))
        tryVerify(() => !dialog.shown)
        verify(testSetup.readFile(existing).startsWith("# Weekly sync\n"))

        mouseClick(find(sheet.contentItem, "saveRow"))
        tryVerify(() => panel.opened)
        tryVerify(() => name.activeFocus, 3000, "the name field does not have the keyboard")
        findChild(dialog, "browser").folder = "file://" + folder
        keySequence(StandardKey.SelectAll)
        for (const letter of "Another")
            keyClick(letter)
        compare(name.text, "Another")
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.shown)
        verify(!question.visible)
        verify(testSetup.readFile(folder + "/Another.md").startsWith("# Weekly sync\n"))
        // Saved by Return, the keyboard is back on the sheet, on the row that opened the panel.
        verify(sheet.opened)
        verify(find(sheet.contentItem, "saveRow").activeFocus)
    }

    // The replace question's focused buttons take Return as they take Space: "Cancel" keeps
    // the file and the panel, "Replace" writes the export.
    function test_replaceQuestionButtonsTakeReturn() {
        test.Window.window.requestActivate()
        tryVerify(() => test.Window.active)
        const folder = testSetup.scratchFolder()
        const existing = folder + "/Weekly sync.md"
        verify(testSetup.writeFile(existing, "the first meeting's notes"))
        const view = createTemporaryObject(viewComponent, test)
        mouseClick(find(view, "shareButton"))
        const sheet = find(view, "meetingEditor").exportSheet
        tryVerify(() => sheet.opened)
        const dialog = findChild(sheet, "saveDialog")
        mouseClick(find(sheet.contentItem, "saveRow"))
        const panel = findChild(dialog, "saveDialogPanel")
        tryVerify(() => panel.opened, 5000, "the save panel did not open")
        const name = find(panel.contentItem, "fileNameField")
        tryVerify(() => name.activeFocus, 3000, "the name field does not have the keyboard")
        findChild(dialog, "browser").folder = "file://" + folder
        tryCompare(find(panel.contentItem, "folderPath"), "text", folder)
        const question = findChild(dialog, "saveDialogReplace")
        const tabTo = button => {
            for (let i = 0; i < 4 && !button.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(button.activeFocus, "Tab never reached " + button.objectName)
        }

        keyClick(Qt.Key_Return)
        tryVerify(() => question.opened)
        tabTo(find(question.footer, "cancelReplace"))
        keyClick(Qt.Key_Return)
        tryVerify(() => !question.visible)
        verify(panel.opened)
        compare(testSetup.readFile(existing), "the first meeting's notes")
        tryVerify(() => name.activeFocus, 3000, "the name field does not have the keyboard after Cancel")

        keyClick(Qt.Key_Return)
        tryVerify(() => question.opened)
        tabTo(find(question.footer, "confirmReplace"))
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.shown)
        verify(testSetup.readFile(existing).startsWith("# Weekly sync\n"))
    }
}
