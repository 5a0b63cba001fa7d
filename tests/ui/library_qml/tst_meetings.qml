import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

TestCase {
    id: test
    name: "MeetingsView"
    when: windowShown
    visible: true
    width: 1000
    height: 700

    Component {
        id: viewComponent
        MeetingsView { vm: testVm; width: test.width; height: test.height }
    }

    // The library below a strip of the window's own, as the title strip lies above it.
    Component {
        id: belowAStripComponent
        Item {
            width: test.width
            height: test.height
            Rectangle { objectName: "strip"; width: parent.width; height: 40; color: "#00c000" }
            MeetingsView { vm: testVm; y: 40; width: parent.width; height: parent.height - 40 }
        }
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

    // Where the tests paste what was copied.
    TextEdit { id: pasted; visible: false }
    function copied() {
        pasted.text = ""
        pasted.paste()
        return pasted.text
    }

    // The sample meeting with a user signed in: a task's source names its speaker as the shown
    // transcript names that line's.
    function test_taskSourceNamesTheSpeakerAsTheTranscript() {
        testSetup.addSampleMeeting("Demo User")
        const view = createTemporaryObject(viewComponent, test)
        tryCompare(find(view, "titleField"), "text", "Sample — Sprint planning")
        const shown = (root, matches) => {
            let found = null
            const walk = (item) => {
                if (found === null && item.visible && typeof item.text === "string" && matches(item.text))
                    found = item
                for (let i = 0; i < item.children.length && found === null; ++i)
                    walk(item.children[i])
            }
            walk(root)
            return found
        }
        let line = null
        tryVerify(() => (line = shown(find(view, "meetingEditor"), text => text.startsWith("[00:31]"))) !== null)
        compare(line.text, "[00:31] Demo: Let's also update the API docs before the release goes out.")
        const card = find(view, "taskCard:Update API docs")
        verify(shown(card, text => text === "00:31, spoken by Demo") !== null, "the task's source does not read 00:31, spoken by Demo")
    }

    function test_firstMeetingSelectedAndEditable() {
        const view = createTemporaryObject(viewComponent, test)
        const title = find(view, "titleField")
        tryCompare(title, "text", "Weekly sync")
        title.forceActiveFocus()
        title.selectAll()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        tryCompare(testSetup.storedTitles(), "0", "ab")
        verify(find(view, "meetingRow:ab"))
    }

    // A meeting whose save failed says so in its row until a save succeeds.
    function test_unsavedMeetingIsMarked() {
        const view = createTemporaryObject(viewComponent, test)
        const marker = () => findChild(find(view, "meetingRow:Weekly sync"), "meetingUnsaved")
        verify(!marker().visible)
        testSetup.setWorkspaceWritable(false)
        tryVerify(() => marker().visible)
        compare(marker().text, "Not saved")
        testSetup.setWorkspaceWritable(true)
        tryVerify(() => !marker().visible)
    }

    // A large library is read beside the window: until it is, the list says so (not that there
    // are no meetings), and once it is listed its first meeting is selected.
    function test_largeLibraryLoadsThenSelectsItsFirstMeeting() {
        const vm = testSetup.coordinatorReadingLibrary(2000)
        const view = createTemporaryObject(viewComponent, test, {vm: vm})
        // The read's end comes through the event loop, which has not run since it began.
        const loading = findChild(view, "loadingLibrary")
        verify(loading.visible)
        compare(loading.children[0].text, "Loading meetings…")
        verify(!findChild(view, "emptyLibrary").visible)
        verify(!findChild(view, "meetingRows").visible)

        tryCompare(find(view, "titleField"), "text", "Meeting 1", 10000)
        verify(find(view, "meetingRow:Meeting 1").selected)
        verify(!loading.visible)
        verify(!findChild(view, "emptyLibrary").visible)
    }

    // However many tags there are, the list stays in view at the window's smallest size; the
    // filter's chips scroll, and Tab takes the keyboard to each of them in view.
    function test_manyTagsLeaveTheListInView() {
        test.Window.window.requestActivate()
        tryVerify(() => test.Window.active)
        testSetup.tagMeeting("Design review", 300)
        const view = createTemporaryObject(viewComponent, test, {width: 920, height: 640})
        // The chips are made after the rows, and laid out in the frames after that: the list is
        // measured once they are all in and the filter has taken its height.
        find(view, "filterChip:tag 300")
        const scroll = find(view, "tagFilterScroll")
        tryVerify(() => scroll.contentHeight > scroll.height, 5000, "the chips overflow the filter")
        waitForRendering(view)
        const rows = find(view, "meetingRows")
        const row = find(view, "meetingRow:Weekly sync")
        const inList = row.mapToItem(rows, 0, 0).y
        verify(inList >= 0 && inList + row.height <= rows.height, "row at " + inList + " of " + rows.height)
        const inView = row.mapToItem(view, 0, 0).y
        verify(inView + row.height <= view.height, "row at " + inView)

        const inScroll = item => {
            const y = item.mapToItem(scroll, 0, 0).y
            return y >= 0 && y + item.height <= scroll.height
        }
        find(view, "filterChip:tag 001").forceActiveFocus(Qt.TabFocusReason)
        for (let i = 0; i < 299; ++i)
            keyClick(Qt.Key_Tab)
        const last = find(view, "filterChip:tag 300")
        verify(last.activeFocus)
        verify(last.visualFocus)
        tryVerify(() => inScroll(last))
        keyClick(Qt.Key_Space)
        tryVerify(() => last.selected)
        verify(find(view, "clearFilter").visible)
        keyClick(Qt.Key_Backtab)
        const before = find(view, "filterChip:tag 299")
        verify(before.activeFocus)
        verify(inScroll(before))
        // Back up to the first chip: the filter scrolls back to its top.
        for (let i = 0; i < 298; ++i)
            keyClick(Qt.Key_Backtab)
        const first = find(view, "filterChip:tag 001")
        verify(first.activeFocus)
        tryVerify(() => inScroll(first))
    }

    function test_selectAnotherMeeting() {
        const view = createTemporaryObject(viewComponent, test)
        const row = find(view, "meetingRow:Design review")
        // Rows are padded 2 above and below their lines.
        const lines = find(row, "meetingRowLines")
        compare(lines.y, 2)
        compare(row.height - lines.y - lines.height, 2)
        mouseClick(row)
        tryCompare(find(view, "titleField"), "text", "Design review")
    }

    // The row of the meeting of that title that is not the selected one.
    function otherRow(view, title) {
        let found = null
        const walk = item => {
            if (item.objectName === "meetingRow:" + title && !item.selected)
                found = item
            for (let i = 0; i < item.children.length && found === null; ++i)
                walk(item.children[i])
        }
        tryVerify(() => { walk(find(view, "meetingRows")); return found !== null }, 3000, "no other row " + title)
        return found
    }
    // Clicks a meeting's row and waits for the editor to show that meeting.
    function selectRow(view, row) {
        const editor = find(view, "meetingEditor")
        const before = editor.meetingId
        mouseClick(row)
        tryVerify(() => editor.meetingId !== before && editor.meetingId !== "")
    }
    function typeText(text) {
        for (const c of text)
            keyClick(c)
    }

    // A recurring meeting's title typed into another meeting's: the one title field serves
    // every meeting, and its undo history must not take the other meeting's title along.
    function test_undoDoesNotReachAnotherMeeting() {
        test.Window.window.requestActivate()
        tryVerify(() => test.Window.active)
        testSetup.retitle("Design review", "Same title")
        testSetup.retitle("Weekly sync", "Weekly sync #7 — 続き")
        const view = createTemporaryObject(viewComponent, test)
        const title = find(view, "titleField")
        tryCompare(title, "text", "Weekly sync #7 — 続き")
        mouseClick(title)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        typeText("Same title")
        keyClick(Qt.Key_Q)
        keyClick(Qt.Key_Backspace)
        tryCompare(testSetup.storedTitles(), "0", "Same title")

        selectRow(view, otherRow(view, "Same title"))
        mouseClick(title)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(title.text, "Same title")
        compare(testSetup.storedTitles(), ["Same title", "Same title"])
    }

    // Every text of the editor starts afresh for each meeting: what was typed, undone or
    // selected for one meeting never reaches the next, also when the next one shows the very
    // same text.
    function test_eachMeetingStartsAfresh_data() {
        return [{tag: "other text", same: false}, {tag: "same text", same: true}]
    }
    function test_eachMeetingStartsAfresh(data) {
        test.Window.window.requestActivate()
        tryVerify(() => test.Window.active)
        testSetup.storeSummaryAndTranscript("Weekly sync", "Same summary", 3)
        testSetup.storeSummaryAndTranscript("Design review", "Same summary", 3)
        const view = createTemporaryObject(viewComponent, test)
        const editor = find(view, "meetingEditor")
        tryCompare(find(view, "titleField"), "text", "Weekly sync")
        find(view, "summaryText")
        // The editor's texts, the fields above the transcript, its lines and the tasks below.
        const texts = () => {
            const found = []
            const walk = item => {
                if (item.visible && item.canUndo !== undefined)
                    found.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(editor)
            return found
        }
        const name = item => item.objectName || item.Accessible.name
        const fields = texts().filter(item => !item.readOnly)
        verify(fields.length >= 3, fields.length + " fields")
        // What the next meeting, "Design review", shows in each.
        selectRow(view, find(view, "meetingRow:Design review"))
        const next = {}
        for (const field of fields)
            next[name(field)] = field.text
        compare(next.titleField, "Design review")
        selectRow(view, find(view, "meetingRow:Weekly sync"))

        for (const field of fields) {
            field.forceActiveFocus()
            keyClick(Qt.Key_End)
            if (data.same) {
                keyClick(Qt.Key_A, Qt.ControlModifier)
                typeText("x" + next[name(field)])
                keyClick(Qt.Key_Home)
                keyClick(Qt.Key_Delete)
            } else {
                typeText("zq")
            }
            verify(field.canUndo, name(field))
            keyClick(Qt.Key_Left, Qt.ShiftModifier)
        }
        for (const text of texts().filter(item => item.readOnly && item.objectName !== "storedTranscriptLine")) {
            text.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            verify(text.selectedText.length > 0, name(text))
        }
        find(view, "transcriptText").forceActiveFocus()
        keyClick(Qt.Key_A, Qt.ControlModifier)
        const page = find(view, "editorPage")
        compare(transcriptLine(page, 0).selectedText, "[00:00] You: Line 1 of the meeting")
        const typed = testSetup.storedRecords()

        selectRow(view, otherRow(view, "Design review"))
        compare(find(view, "titleField").text, "Design review")
        compare(testSetup.storedRecords(), typed)
        for (const text of texts()) {
            compare(text.selectedText, "", name(text) + " keeps a selection")
            if (text.readOnly)
                continue
            compare(text.text, next[name(text)], name(text))
            verify(!text.canUndo, name(text) + " can undo")
            text.forceActiveFocus()
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(text.text, next[name(text)], name(text) + " after Ctrl+Z")
        }
        compare(testSetup.storedRecords(), typed)
    }

    // A long title opens at its start, its first letter whole at the field's left edge, when
    // the editor opens on it and when it is selected from another meeting.
    function test_longTitleOpensAtItsStart() {
        const longTitle = "Quarterly planning with the Platform, Payments and Internal Developer Experience — budget, hiring plan, roadmap risks and the on-call rota review"
        compare(longTitle.length, 145)
        testSetup.retitle("Weekly sync", longTitle)
        const view = createTemporaryObject(viewComponent, test, {width: 920, height: 640})
        const title = find(view, "titleField")
        tryCompare(title, "text", longTitle)
        const shownFirst = () => title.positionAt(title.leftPadding + 1, title.height / 2)
        verify(title.contentWidth > title.width, "the title fits")
        compare(shownFirst(), 0)
        selectRow(view, find(view, "meetingRow:Design review"))
        compare(title.text, "Design review")
        selectRow(view, find(view, "meetingRow:" + longTitle))
        compare(title.text, longTitle)
        compare(shownFirst(), 0)
    }

    function test_addRemoveTagAndFilter() {
        const view = createTemporaryObject(viewComponent, test)
        const field = find(view, "newTagField")
        field.forceActiveFocus()
        keyClick(Qt.Key_R)
        keyClick(Qt.Key_E)
        keyClick(Qt.Key_T)
        keyClick(Qt.Key_Return)
        tryCompare(testSetup.storedTags("Weekly sync"), "length", 2)
        compare(testSetup.storedTags("Weekly sync")[1], "ret")
        compare(field.text, "")
        const remove = find(view, "removeTag:ret")
        compare(remove.Accessible.name, "Remove tag ret")
        mouseClick(remove)
        tryCompare(testSetup.storedTags("Weekly sync"), "length", 1)

        mouseClick(find(view, "filterChip:Design"))
        find(view, "selectPlaceholder")
        mouseClick(find(view, "clearFilter"))
        tryVerify(() => !findChild(view, "selectPlaceholder").visible)
        find(view, "titleField")
    }

    function test_addRemoveAttendee() {
        const view = createTemporaryObject(viewComponent, test)
        const field = find(view, "newAttendeeField")
        field.forceActiveFocus()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_N)
        keyClick(Qt.Key_N)
        keyClick(Qt.Key_Return)
        find(view, "attendee:ann")
        const remove = find(view, "removeAttendee:ann")
        compare(remove.Accessible.name, "Remove attendee ann")
        mouseClick(remove)
        tryVerify(() => findChild(view, "attendee:ann") === null)
    }

    function test_extractAndPush() {
        const view = createTemporaryObject(viewComponent, test)
        mouseClick(find(view, "extractButton"))
        find(view, "taskCard:Write notes")
        const push = find(view, "pushButton:Ship the release")
        compare(push.text, "Push to Todoist")
        mouseClick(push)
        find(view, "pushedMark:Ship the release")
        compare(testSetup.ticketsCreated(), 1)
    }

    // Return confirms the delete question, whatever has the keyboard inside it; Escape cancels.
    function test_deleteWithTheKeys() {
        test.Window.window.requestActivate()
        tryVerify(() => test.Window.active)
        const view = createTemporaryObject(viewComponent, test)
        const dialog = find(view, "meetingEditor").deleteDialog
        mouseClick(find(view, "deleteButton"))
        tryVerify(() => dialog.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
        compare(testSetup.storedTitles().length, 2)

        mouseClick(find(view, "deleteButton"))
        tryVerify(() => dialog.opened)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Return)
        tryCompare(testSetup.storedTitles(), "length", 1)
        find(view, "selectPlaceholder")
    }

    // The focused button of the delete question takes Return as it takes Space: "Cancel"
    // keeps the meeting, whatever the question's own answer to Return is.
    function test_deleteQuestionButtonsTakeReturn_data() {
        return [
            {tag: "Space on Cancel", button: "cancelDelete", key: Qt.Key_Space, left: 2},
            {tag: "Return on Cancel", button: "cancelDelete", key: Qt.Key_Return, left: 2},
            {tag: "Enter on Cancel", button: "cancelDelete", key: Qt.Key_Enter, left: 2},
            {tag: "Return on Delete", button: "confirmDelete", key: Qt.Key_Return, left: 1},
        ]
    }
    function test_deleteQuestionButtonsTakeReturn(data) {
        test.Window.window.requestActivate()
        tryVerify(() => test.Window.active)
        const view = createTemporaryObject(viewComponent, test)
        const dialog = find(view, "meetingEditor").deleteDialog
        mouseClick(find(view, "deleteButton"))
        tryVerify(() => dialog.opened)
        const button = findChild(dialog.footer, data.button)
        for (let i = 0; i < 4 && !button.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(button.activeFocus, "Tab never reached " + data.button)
        keyClick(data.key)
        tryVerify(() => !dialog.visible)
        compare(testSetup.storedTitles().length, data.left)
    }

    // Delete is drawn as destructive, and the question is laid out at its full width.
    function test_deleteAfterConfirming() {
        failOnWarning(/Binding loop/)
        const view = createTemporaryObject(viewComponent, test)
        compare(String(find(view, "deleteButton").color), String(Theme.live))
        mouseClick(find(view, "deleteButton"))
        const dialog = find(view, "meetingEditor").deleteDialog
        tryVerify(() => dialog.opened)
        const confirm = find(dialog.footer, "confirmDelete")
        compare(String(confirm.textColor), String(Theme.live))
        verify(dialog.availableWidth >= 300)
        mouseClick(confirm)
        tryCompare(testSetup.storedTitles(), "length", 1)
        find(view, "selectPlaceholder")
    }

    // The line of the stored transcript at `index` as the editor shows it; null while not made.
    function transcriptLine(page, index) {
        const line = page.itemAtIndex(index)
        return line && line.objectName === "storedTranscriptLine" ? line : null
    }

    // The summary and a long stored transcript are selected with the mouse or the keyboard
    // and copied with Ctrl+C; the summary keeps its styling, inline code in a fixed-pitch face.
    // The transcript makes only the lines in view, and a selection across lines copies them
    // all, also those scrolled out of view.
    function test_summaryAndTranscriptAreSelectable() {
        const transcript = testSetup.storeSummaryAndTranscript("Weekly sync", "Run `iiii` by **Friday**", 5000)
        const lines = transcript.split("\n")
        const view = createTemporaryObject(viewComponent, test)
        // The page settles once its lines and the tags they suggest, read beside the window's
        // thread, are in and laid out.
        const page = find(view, "editorPage")
        tryVerify(() => transcriptLine(page, 0) !== null)
        const summary = find(view, "summaryText")
        let at = null
        tryVerify(() => {
            const now = summary.mapToItem(null, 0, 0)
            const still = at !== null && now.y === at.y && !isPolishScheduled(page)
            at = now
            return still
        }, 5000, "the summary never stood still")
        mouseClick(summary, 2, summary.height / 2)
        verify(summary.activeFocus)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        compare(summary.selectedText, "Run iiii by Friday")
        keyClick(Qt.Key_C, Qt.ControlModifier)
        compare(copied(), "Run iiii by Friday")
        const styledWidth = summary.implicitWidth

        let first = transcriptLine(page, 0)
        compare(first.text, lines[0])
        const made = Array.from(page.contentItem.children).filter(item => item.objectName === "storedTranscriptLine")
        verify(made.length < 100, made.length + " lines made")

        // The keyboard, from a click on the first line.
        mouseClick(first, 2, 5)
        verify(find(view, "transcriptText").activeFocus)
        keyClick(Qt.Key_Home)
        keyClick(Qt.Key_End, Qt.ShiftModifier)
        compare(first.selectedText, lines[0])
        keyClick(Qt.Key_C, Qt.ControlModifier)
        compare(copied(), lines[0])
        // Tab goes on to the tasks below the lines, Shift+Tab back to the fields above them.
        keyClick(Qt.Key_Tab)
        verify(find(view, "pushButton:Ship the build").activeFocus)
        // The page followed the keyboard down to the tasks: back up to the first line.
        page.positionViewAtBeginning()
        tryVerify(() => transcriptLine(page, 0) !== null)
        first = transcriptLine(page, 0)
        mouseClick(first, 2, 5)
        keyClick(Qt.Key_Backtab)
        verify(find(view, "newAttendeeField").activeFocus)
        // A double-click takes the word under the pointer: the line's last word.
        mouseDoubleClickSequence(first, first.positionToRectangle(lines[0].length - 2).x, 5)
        keyClick(Qt.Key_C, Qt.ControlModifier)
        compare(copied(), lines[0].split(" ").pop())
        mouseDrag(first, 2, 5, 60, 0)
        verify(first.selectedText.length > 0)
        verify(lines[0].includes(first.selectedText), first.selectedText)

        // A drag from the start of the first line to past the end of the third.
        const third = transcriptLine(page, 2)
        mousePress(first, 0, 5)
        mouseMove(third, third.width / 2, 5, -1, Qt.LeftButton)
        mouseMove(third, third.width - 1, 5, -1, Qt.LeftButton)
        mouseRelease(third, third.width - 1, 5)
        compare(transcriptLine(page, 1).selectedText, lines[1])
        compare(third.selectedText, lines[2])
        keyClick(Qt.Key_C, Qt.ControlModifier)
        compare(copied(), lines.slice(0, 3).join("\n"))

        // Shift+click far down extends the selection over lines that are no longer made.
        page.positionViewAtIndex(3000, ListView.Center)
        tryVerify(() => transcriptLine(page, 3000) !== null && transcriptLine(page, 0) === null)
        const far = transcriptLine(page, 3000)
        mouseClick(far, far.width - 1, 5, Qt.LeftButton, Qt.ShiftModifier)
        compare(far.selectedText, lines[3000])
        keyClick(Qt.Key_C, Qt.ControlModifier)
        compare(copied(), lines.slice(0, 3001).join("\n"))

        // Ctrl+A takes everything; lines made afterwards show themselves selected.
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick(Qt.Key_C, Qt.ControlModifier)
        compare(copied(), transcript)
        page.positionViewAtEnd()
        tryVerify(() => transcriptLine(page, 4999) !== null)
        compare(transcriptLine(page, 4999).selectedText, lines[4999])

        // Dragging past the bottom edge scrolls on and selects the lines it passes.
        page.positionViewAtBeginning()
        tryVerify(() => transcriptLine(page, 0) !== null)
        mousePress(transcriptLine(page, 0), 0, 5)
        mouseMove(page, page.width / 2, page.height + 40, -1, Qt.LeftButton)
        tryVerify(() => transcriptLine(page, 80) !== null && transcriptLine(page, 80).selectedText === lines[80], 30000)
        mouseRelease(page, page.width / 2, page.height + 40)
        keyClick(Qt.Key_C, Qt.ControlModifier)
        verify(copied().startsWith(lines.slice(0, 81).join("\n")))

        // The same words without the code mark are drawn narrower: the i's are not monospaced.
        testSetup.storeSummaryAndTranscript("Weekly sync", "Run iiii by **Friday**", 1)
        const plainView = createTemporaryObject(viewComponent, test)
        verify(find(plainView, "summaryText").implicitWidth < styledWidth)
    }

    // A screen reader pointing at the editor reads what lies under the pointer: the title
    // field, a line of the transcript, a task; never the whole transcript at once.
    function test_pointingReadsWhatIsUnderThePointer() {
        const transcript = testSetup.storeSummaryAndTranscript("Weekly sync", "", 3)
        const view = createTemporaryObject(viewComponent, test)
        const page = find(view, "editorPage")
        tryVerify(() => transcriptLine(page, 2) !== null)
        let laidOut = null
        tryVerify(() => {
            const now = [page.originY, page.contentHeight, transcriptLine(page, 0).y].join()
            const still = now === laidOut && !isPolishScheduled(page)
            laidOut = now
            return still
        }, 5000, "the page never stood still")
        const title = find(view, "titleField")
        const line = transcriptLine(page, 1)
        const at = (item, x, y) => testSetup.accessibleNameAt(item, x, y)
        compare(at(title, title.width / 2, title.height / 2), "Meeting title")
        compare(at(line, line.width / 2, line.height / 2), transcript.split("\n")[1])
        // Scrolled down to the tasks below the lines.
        page.positionViewAtEnd()
        const task = find(view, "taskCard:Ship the build")
        tryVerify(() => {
            const y = task.mapToItem(page, 0, 0).y
            return y >= 0 && y + 20 <= page.height && !isPolishScheduled(page)
        }, 3000, "the tasks are not in view")
        // Its title, inside the card's padding of 12.
        compare(at(task, 16, 18), "Ship the build")
    }

    // Scrolled, the editor draws nothing over what lies above it. Page Down and Page Up scroll
    // it a page, wherever the keyboard is on it; on the transcript they move the caret a page,
    // and with Shift extend the selection, which Ctrl+C copies.
    function test_editorScrollsByThePage() {
        const transcript = testSetup.storeSummaryAndTranscript("Weekly sync", "", 500)
        const lines = transcript.split("\n")
        const frame = createTemporaryObject(belowAStripComponent, test)
        const page = find(frame, "editorPage")
        // The lines are read and split beside the window's thread, and the tags they suggest
        // are laid out above them over the frames after: the page is measured once it has
        // stood still for a while (under load a frame can come late).
        tryVerify(() => transcriptLine(page, 0) !== null)
        let laidOut = null
        let stillFor = 0
        tryVerify(() => {
            const now = [page.originY, page.contentHeight, transcriptLine(page, 0).y].join()
            stillFor = now === laidOut && !isPolishScheduled(page) ? stillFor + 1 : 0
            laidOut = now
            return stillFor >= 6
        }, 10000, "the page never stood still")
        const first = transcriptLine(page, 0)
        page.contentY = first.y + 200
        waitForRendering(page)
        const strip = findChild(frame, "strip")
        const picture = grabImage(frame)
        const left = page.mapToItem(frame, 0, 0).x
        for (let y = 0; y < strip.height; y += 2) {
            for (let x = left; x < frame.width; x += 2)
                verify(Qt.colorEqual(picture.pixel(x, y), strip.color), "drawn over the strip at " + x + "," + y)
        }

        page.positionViewAtBeginning()
        find(frame, "titleField").forceActiveFocus()
        keyClick(Qt.Key_PageDown)
        compare(page.contentY, page.originY + page.height)
        keyClick(Qt.Key_PageUp)
        compare(page.contentY, page.originY)
        // The lines scrolled out of view were let go: the first is made again once laid out.
        tryVerify(() => transcriptLine(page, 0) !== null && !isPolishScheduled(page))

        // From the start of the first line, Shift+Page Down selects down to the line that has
        // come to the caret's place in the view.
        mouseClick(transcriptLine(page, 0), 0, 5)
        const caretInView = transcriptLine(page, 0).mapToItem(page, 0, 0).y
        const before = page.contentY
        keyClick(Qt.Key_PageDown, Qt.ShiftModifier)
        compare(page.contentY, before + page.height)
        keyClick(Qt.Key_C, Qt.ControlModifier)
        const selected = copied().split("\n")
        compare(selected[0], lines[0])
        const end = selected.length - 1
        verify(end > 5, end + " lines down")
        const reached = transcriptLine(page, end)
        verify(reached !== null)
        const reachedInView = reached.mapToItem(page, 0, 0).y
        verify(reachedInView <= caretInView && caretInView < reachedInView + reached.height,
               "line " + end + " at " + reachedInView + ", the caret was at " + caretInView)
        verify(lines[end].startsWith(selected[end]))

        // Page Up without Shift scrolls back and leaves no selection.
        keyClick(Qt.Key_PageUp)
        compare(page.contentY, before)
        compare(transcriptLine(page, 0).selectedText, "")
    }
}
