import QtQuick
import QtQuick.Controls
import QtTest
import Quorvella.UI
import Quorvella.Views

// Every screen and sheet from the keyboard and for a screen reader: each control has a name,
// the keyboard stays inside what is modal, and Escape closes each sheet.
Item {
    id: host
    width: 1100
    height: 720

    Component { id: rootComponent; RootView { anchors.fill: parent } }
    Component { id: settingsWindowComponent; SettingsWindow {} }
    Component { id: mainComponent; Main {} }

    TestCase {
        name: "KeyboardAccess"
        when: windowShown
        visible: true

        function loadRoot() {
            const root = createTemporaryObject(rootComponent, host)
            while (fakeAccount.waiting() > 0)
                fakeAccount.finish()
            return root
        }

        function activateHost() {
            host.Window.window.requestActivate()
            tryVerify(() => host.Window.active)
        }

        function signedInRoot() {
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            tryVerify(() => findChild(root, "contentView") !== null)
            activateHost()
            return root
        }

        function find(root, name) {
            let item = null
            tryVerify(() => (item = findChild(root, name)) !== null, 5000, "no " + name)
            return item
        }

        // A meeting in the library with something in every part of the editor.
        function showMeetingEditor(root) {
            if (testStore.titles().length === 0)
                testStore.add("Weekly sync", ["Sales"], ["Dana Lee"], "Ship **Friday**.", "[00:01] You: Hello",
                              "Share the notes")
            mouseClick(find(root, "navRowMeetings"))
            // The editor is made beside the list and shows its meeting a moment later.
            const editor = find(root, "meetingEditor")
            tryVerify(() => editor.visible && editor.meetingId.length > 0)
            return editor
        }

        // The visible, enabled controls under `item` that a screen reader can give no name.
        function unnamedControls(item) {
            const found = []
            const walk = (it) => {
                if (!it.visible || !it.enabled)
                    return
                if (a11y.isControl(it) && a11y.name(it).length === 0)
                    found.push((it.objectName.length > 0 ? it.objectName : String(it)) + " (role " + a11y.role(it) + ")")
                for (let i = 0; i < it.children.length; ++i)
                    walk(it.children[i])
            }
            walk(item)
            return found
        }

        function isInside(item, ancestor) {
            for (let p = item; p; p = p.parent) {
                if (p === ancestor)
                    return true
            }
            return false
        }

        // The window the keys go to, when it is not the host's.
        property var keysWindow: null

        // What is wrong with where the keyboard is, or "": the item with the focus is shown,
        // enabled and named, shows its ring when it has one, and lies inside the topmost open
        // popup or dialog when there is one.
        function focusProblem() {
            const window = keysWindow || host.Window.window
            if (!window.visible)
                return ""
            const focused = window.activeFocusItem
            if (!focused || focused === window.contentItem)
                return "nothing has the focus"
            a11y.startListening()
            const what = (focused.objectName.length > 0 ? focused.objectName : String(focused))
            if (!focused.visible)
                return what + " has the focus while hidden"
            if (!focused.enabled)
                return what + " has the focus while disabled"
            if (a11y.name(focused).length === 0)
                return what + " has the focus and no name"
            const ring = ringOf(focused, 3)
            if (ring && !ring.visible)
                return what + " has the focus and does not show it"
            const popup = a11y.topmostPopup(window)
            if (popup && !isInside(focused, popup))
                return what + " has the focus outside the open " + popup.contentItem
            return ""
        }
        function ringOf(item, depth) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === "focusRing" && child.control === item)
                    return child
                const deeper = depth > 1 ? ringOf(child, depth - 1) : null
                if (deeper)
                    return deeper
            }
            return null
        }
        // Every key a test presses is followed by the check above, once what it starts has
        // settled.
        function key(k, modifiers) {
            keyClick(k, modifiers === undefined ? Qt.NoModifier : modifiers)
            checkFocus("after key " + k)
        }
        function checkFocus(when) {
            let problem = focusProblem()
            for (let i = 0; i < 20 && problem !== ""; ++i) {
                wait(50)
                problem = focusProblem()
            }
            verify(problem === "", when + ": " + problem)
        }
        // Tab until `item` has the focus.
        function tabTo(item, limit) {
            const window = keysWindow || host.Window.window
            for (let i = 0; i < (limit || 40); ++i) {
                if (window.activeFocusItem === item)
                    return
                key(Qt.Key_Tab)
            }
            compare(window.activeFocusItem, item, "Tab never reached " + item.objectName)
        }

        function init() {
            testDefaults.set("hasOnboarded", true)
            fakeAccount.setPendingEmail("")
            keysWindow = null
        }

        function cleanup() {
            if (App.tour.stage === TourController.Touring)
                App.tour.skip()
        }

        // Each screen and sheet, shown: `show` gets the root view and returns the window whose
        // controls are checked (the host's unless it opens one of its own).
        function test_everyControlHasAName_data() {
            return [
                {tag: "sign-in", signedIn: false, show: root => find(root, "authCard")},
                {tag: "code", signedIn: false, show: root => {
                    fakeAccount.setPendingEmail("ada@example.com")
                    tryVerify(() => find(root, "verifyCard").visible)
                }},
                {tag: "home", signedIn: true, show: root => find(root, "recordSection")},
                {tag: "library", signedIn: true, show: root => showMeetingEditor(root)},
                {tag: "settings", signedIn: true, show: root => {
                    mouseClick(find(root, "navRowSettings"))
                    find(root, "settingsView")
                }},
                {tag: "setup", signedIn: true, onboarding: true, show: root => find(root, "welcomeStep")},
                {tag: "setup language", signedIn: true, onboarding: true, show: root => {
                    const view = find(root, "onboardingView")
                    while (view.step !== SetupFlow.Language)
                        view.flow.advance(1)
                    find(root, "languagePicker")
                }},
                {tag: "tour", signedIn: true, show: root => {
                    App.tour.start()
                    tryVerify(() => find(root, "coachOverlay").visible)
                }},
                {tag: "support sheet", signedIn: true, show: root => {
                    mouseClick(find(root, "supportButton"))
                    tryVerify(() => find(root, "supportSheet").opened)
                }},
                {tag: "chat sheet", signedIn: true, show: root => {
                    mouseClick(find(root, "askAIButton"))
                    tryVerify(() => find(root, "chatSheet").opened)
                }},
                {tag: "checklist", signedIn: true, show: root => {
                    mouseClick(find(root, "gettingStartedButton"))
                    tryVerify(() => find(root, "gettingStartedPopover").opened)
                }},
                {tag: "export sheet", signedIn: true, show: root => {
                    const editor = showMeetingEditor(root)
                    mouseClick(find(editor, "shareButton"))
                    tryVerify(() => editor.exportSheet.opened)
                }},
                {tag: "folder panel", signedIn: true, show: root => {
                    mouseClick(find(root, "navRowSettings"))
                    mouseClick(find(find(root, "workspaceRow"), "chooseButton"))
                    const panel = find(root, "workspaceDialogPanel")
                    tryVerify(() => panel.opened)
                    // A folder made in it (the panel goes into it), and back up, so that its list
                    // has a row.
                    mouseClick(find(panel.contentItem, "newFolderButton"))
                    find(panel.contentItem, "newFolderName").text = "Reader"
                    mouseClick(find(panel.contentItem, "createFolderButton"))
                    tryVerify(() => find(panel.contentItem, "folderPath").text.endsWith("/Reader"))
                    mouseClick(find(panel.contentItem, "upButton"))
                    find(panel.contentItem, "entry:Reader")
                }},
                {tag: "settings window", signedIn: true, show: root => {
                    const settings = createTemporaryObject(settingsWindowComponent, null)
                    settings.open()
                    find(settings.contentItem, "settingsView")
                    return settings
                }},
            ]
        }

        function test_everyControlHasAName(data) {
            testDefaults.set("hasOnboarded", !data.onboarding)
            fakeAccount.setSignedIn(data.signedIn)
            const root = loadRoot()
            testDefaults.set("hasOnboarded", true)
            const shown = data.show(root)
            const window = shown instanceof Window ? shown : host.Window.window
            waitForItemPolished(window.contentItem)
            a11y.startListening()
            // A chip a view lets go of (the editor's proposed tags, worked out beside the window,
            // replace the first ones) stays in place without its tag until it is deleted, a
            // moment later: what is still unnamed after that is a fault.
            for (let i = 0; i < 50 && unnamedControls(window.contentItem).length > 0; ++i)
                wait(100)
            compare(unnamedControls(window.contentItem), [])
            compare(a11y.unexposedTexts(window.contentItem), [])
        }

        // Masked fields with a reader listening: named by what the user reads beside or in them,
        // marked as password edits, and handing out only the bullets they show, never what
        // was typed.
        function test_maskedFieldsAreNamedAndKeepTheirSecret_data() {
            return [
                {tag: "sign-in password", signedIn: false, show: root => {
                    const field = find(root, "passwordField")
                    return {field: field, label: field.placeholderText}
                }},
                {tag: "settings token", signedIn: true, show: root => {
                    mouseClick(find(root, "navRowSettings"))
                    const row = find(root, "githubTokenField")
                    return {field: row.field, label: find(row, "fieldLabel").text}
                }},
            ]
        }

        function test_maskedFieldsAreNamedAndKeepTheirSecret(data) {
            fakeAccount.setSignedIn(data.signedIn)
            const root = loadRoot()
            activateHost()
            const shown = data.show(root)
            a11y.startListening()
            const field = shown.field
            field.forceActiveFocus(Qt.TabFocusReason)
            for (const letter of [Qt.Key_S, Qt.Key_E, Qt.Key_C, Qt.Key_R, Qt.Key_E, Qt.Key_T])
                key(letter)
            verify(field.text.endsWith("secret"), field.text)
            verify(shown.label.length > 0)
            compare(a11y.name(field), shown.label)
            verify(a11y.isPasswordEdit(field))
            compare(a11y.value(field), field.displayText)
            verify(a11y.value(field).indexOf("secret") < 0)
        }

        // A reader reads each screen's texts as the user sees them: a heading, a status or
        // error line, a transcript line, a chat bubble, the status pill. (The walk in
        // test_everyControlHasAName checks every shown text; these show the ones that need a
        // state of their own.)
        function test_textsAreReadAsShown_data() {
            return [
                {tag: "sign-in heading", signedIn: false, text: "Sign in to Quorvella",
                 show: root => findChild(find(root, "authCard"), "signInHeading")},
                {tag: "sign-in error", signedIn: false, text: "Invalid email or password.", show: root => {
                    mouseClick(find(root, "emailField"))
                    key(Qt.Key_A)
                    mouseClick(find(root, "passwordField"))
                    key(Qt.Key_B)
                    key(Qt.Key_Return)
                    fakeAccount.fail("Invalid email or password.")
                    return find(root, "errorLine")
                }},
                {tag: "status pill", signedIn: true, show: root => find(root, "statusPillText")},
                {tag: "transcript line", signedIn: true, text: "Ship it on Friday.", show: root => {
                    testHome.showTranscript(["Ship it on Friday."])
                    return find(root, "transcriptLine")
                }},
                {tag: "chat bubble", signedIn: true, text: "What did we decide?", show: root => {
                    mouseClick(find(root, "askAIButton"))
                    const sheet = find(root, "chatSheet")
                    tryVerify(() => sheet.opened)
                    find(sheet.contentItem, "chatInput").text = "What did we *decide*?"
                    mouseClick(find(sheet.contentItem, "sendButton"))
                    return find(find(sheet.contentItem, "userBubble:What did we *decide*?"), "bubbleText")
                }},
                {tag: "settings heading", signedIn: true, text: "GitHub", show: root => {
                    mouseClick(find(root, "navRowSettings"))
                    let section = find(root, "githubTokenField")
                    while (findChild(section, "sectionTitle") === null)
                        section = section.parent
                    return findChild(section, "sectionTitle")
                }},
                {tag: "library summary", signedIn: true, text: "Ship Friday.", show: root => {
                    showMeetingEditor(root)
                    mouseClick(find(root, "meetingRow:Weekly sync"))
                    // Each meeting gets an editor of its own.
                    let summary = null
                    tryVerify(() => (summary = findChild(find(root, "meetingEditor"), "summaryText")) && summary.visible)
                    return summary
                }},
            ]
        }

        function test_textsAreReadAsShown(data) {
            fakeAccount.setSignedIn(data.signedIn)
            const root = loadRoot()
            activateHost()
            const item = data.show(root)
            verify(item, "no such text")
            a11y.startListening()
            tryVerify(() => item.visible)
            const shown = a11y.shownText(item)
            verify(shown.indexOf(data.text || "") >= 0 && shown.length > 0, shown)
            compare(a11y.name(item), shown)
        }

        // A reader's "press" presses our buttons: a plain one (the sidebar's support row), a
        // branded one ("Ask AI") and a tag chip of the meeting editor.
        function test_readerPressesButtons_data() {
            const opens = sheet => root => {
                const opened = find(root, sheet)
                tryVerify(() => opened.opened)
                key(Qt.Key_Escape)
                tryVerify(() => !opened.visible)
            }
            return [
                {tag: "plain", button: root => find(root, "supportButton"), then: opens("supportSheet")},
                {tag: "branded", button: root => find(root, "askAIButton"), then: opens("chatSheet")},
                {tag: "tag chip", button: root => find(showMeetingEditor(root), "commonTag:Client"),
                 then: root => find(find(root, "meetingEditor"), "appliedTag:Client")},
            ]
        }

        function test_readerPressesButtons(data) {
            const root = signedInRoot()
            const button = data.button(root)
            a11y.startListening()
            a11y.press(button)
            data.then(root)
        }

        // While a modal card or sheet is up, Tab and Shift+Tab cycle through its own controls
        // and never reach the window behind it.
        function test_tabStaysInsideModals_data() {
            return [
                {tag: "setup", modal: "onboardingHost", onboarding: true, show: root => find(root, "welcomeStep")},
                {tag: "tour", modal: "coachOverlayHost", show: root => {
                    App.tour.start()
                    find(root, "coachOverlay")
                }},
                {tag: "support sheet", modal: "supportSheet", show: root => mouseClick(find(root, "supportButton"))},
                {tag: "chat sheet", modal: "chatSheet", show: root => mouseClick(find(root, "askAIButton"))},
                {tag: "delete alert", show: root => {
                    const editor = showMeetingEditor(root)
                    mouseClick(find(editor, "deleteButton"))
                    return editor.deleteDialog
                }},
            ]
        }

        function test_tabStaysInsideModals(data) {
            testDefaults.set("hasOnboarded", !data.onboarding)
            const root = signedInRoot()
            testDefaults.set("hasOnboarded", true)
            const shown = data.show(root)
            const modal = data.modal ? find(root, data.modal) : shown
            tryVerify(() => modal.opened)
            const inside = modal.contentItem.parent
            for (const backwards of [false, true]) {
                const visited = new Set()
                for (let i = 0; i < 24; ++i) {
                    key(Qt.Key_Tab, backwards ? Qt.ShiftModifier : Qt.NoModifier)
                    const focused = host.Window.activeFocusItem
                    verify(isInside(focused, inside), "Tab " + (i + 1) + (backwards ? " backwards" : "") + " left for " + focused)
                    visited.add(focused)
                }
                verify(visited.size >= 2, "Tab reached " + visited.size + " control(s)")
            }
            // Nothing behind was pressed: no recording started.
            const record = findChild(root, "recordButton")
            if (record)
                compare(record.text, "Start recording")
        }

        // Each sheet, opened by its button: Escape closes it, also after a click inside it, and
        // it is as its Part leaves it once closed.
        function test_escapeClosesTheSheets_data() {
            return [
                {tag: "support sheet", button: "supportButton", sheet: "supportSheet",
                 before: (root, sheet) => {
                     mouseClick(find(sheet.contentItem, "copyButton"))
                     compare(find(sheet.contentItem, "copyButton").text, "Copied!")
                 },
                 after: (root, sheet) => {
                     // It opens again with the copy not yet made.
                     mouseClick(find(root, "supportButton"))
                     tryVerify(() => sheet.opened)
                     compare(find(sheet.contentItem, "copyButton").text, "Copy email address")
                     key(Qt.Key_Escape)
                     tryVerify(() => !sheet.visible)
                 }},
                {tag: "chat sheet", button: "askAIButton", sheet: "chatSheet",
                 before: (root, sheet) => {
                     // The question field has the keyboard at once.
                     const input = find(sheet.contentItem, "chatInput")
                     tryVerify(() => input.activeFocus)
                     key(Qt.Key_H)
                     key(Qt.Key_I)
                     compare(input.text, "hi")
                     mouseClick(find(sheet.contentItem, "chatMessages"))
                 },
                 after: (root, sheet) => {
                     // Opened again, the field starts empty; the conversation stays.
                     mouseClick(find(root, "askAIButton"))
                     tryVerify(() => sheet.opened)
                     compare(find(sheet.contentItem, "chatInput").text, "")
                     key(Qt.Key_Escape)
                     tryVerify(() => !sheet.visible)
                 }},
                {tag: "checklist", button: "gettingStartedButton", sheet: "gettingStartedPopover",
                 before: (root, sheet) => {},
                 after: (root, sheet) => verify(!find(root, "gettingStartedButton").checklist.open)},
            ]
        }

        function test_escapeClosesTheSheets(data) {
            const root = signedInRoot()
            mouseClick(find(root, data.button))
            const sheet = find(root, data.sheet)
            tryVerify(() => sheet.opened)
            data.before(root, sheet)
            key(Qt.Key_Escape)
            tryVerify(() => !sheet.visible)
            data.after(root, sheet)
        }

        // Every popup and dialog, keyboard only: Tab to its button and Space open it with the
        // keyboard inside it (the shared check after each key), Tab stays inside, Escape closes
        // it and the keyboard is back on the button. `button` finds the button, `popup` the
        // popup once open.
        function test_popupsFromTheKeyboard_data() {
            return [
                {tag: "export sheet", button: root => find(showMeetingEditor(root), "shareButton"),
                 popup: root => find(root, "meetingEditor").exportSheet},
                {tag: "delete alert", button: root => find(showMeetingEditor(root), "deleteButton"),
                 popup: root => find(root, "meetingEditor").deleteDialog},
                {tag: "support sheet", button: root => find(root, "supportButton"), popup: root => find(root, "supportSheet")},
                {tag: "chat sheet", button: root => find(root, "askAIButton"), popup: root => find(root, "chatSheet")},
                {tag: "checklist", button: root => find(root, "gettingStartedButton"),
                 popup: root => find(root, "gettingStartedPopover")},
                {tag: "help popover", button: root => find(find(root, "recordSection"), "helpButton"),
                 popup: root => find(find(root, "recordSection"), "helpPopover")},
                {tag: "folder panel", button: root => {
                    mouseClick(find(root, "navRowSettings"))
                    return find(find(root, "workspaceRow"), "chooseButton")
                 }, popup: root => find(root, "workspaceDialogPanel")},
            ]
        }

        function test_popupsFromTheKeyboard(data) {
            const root = signedInRoot()
            const button = data.button(root)
            tabTo(button, 80)
            key(Qt.Key_Space)
            const popup = data.popup(root)
            tryVerify(() => popup.opened)
            for (let i = 0; i < 4; ++i)
                key(Qt.Key_Tab)
            key(Qt.Key_Escape)
            tryVerify(() => !popup.visible)
            compare(host.Window.activeFocusItem, button)
        }

        // The save panel opened from the export sheet gives the keyboard back to the sheet,
        // however it closes: the keys never reach the editor behind the sheet (where Tab, Space
        // and Return on "Delete" deleted the meeting with the sheet open).
        function test_savePanelGivesTheKeysBackToTheSheet_data() {
            return [
                {tag: "Escape", close: panel => key(Qt.Key_Escape)},
                {tag: "Cancel", close: panel => {
                    tabTo(find(panel.contentItem, "cancelPanel"))
                    key(Qt.Key_Space)
                }},
            ]
        }

        function test_savePanelGivesTheKeysBackToTheSheet(data) {
            const root = signedInRoot()
            const editor = showMeetingEditor(root)
            const meetings = testStore.titles().length
            tabTo(find(editor, "shareButton"), 80)
            key(Qt.Key_Space)
            const sheet = editor.exportSheet
            tryVerify(() => sheet.opened)
            const saveRow = find(sheet.contentItem, "saveRow")
            tabTo(saveRow)
            key(Qt.Key_Space)
            const panel = find(root, "saveDialogPanel")
            tryVerify(() => panel.opened)
            data.close(panel)
            tryVerify(() => !panel.visible)
            compare(host.Window.activeFocusItem, saveRow)
            // Tab walks the sheet; Space and Return act on it alone.
            for (let i = 0; i < 8; ++i)
                key(Qt.Key_Tab)
            verify(sheet.opened)
            compare(testStore.titles().length, meetings)
            key(Qt.Key_Escape)
            tryVerify(() => !sheet.visible)
            compare(host.Window.activeFocusItem, find(editor, "shareButton"))
        }

        // The meeting whose editor holds the keyboard goes away, deleted from the editor or
        // taken out of the library from outside: the keyboard goes to the list, which shows it,
        // and Down selects the next meeting.
        function test_keysLeaveAMeetingThatGoes_data() {
            return [
                {tag: "deleted", control: "deleteButton", remove: (root, title) => {
                    key(Qt.Key_Space)
                    tryVerify(() => find(root, "meetingEditor").deleteDialog.opened)
                    key(Qt.Key_Return)
                }},
                {tag: "removed from outside", control: "titleField", remove: (root, title) => {
                    testStore.removeTitled(title)
                    key(Qt.Key_Shift)
                }},
            ]
        }

        function test_keysLeaveAMeetingThatGoes(data) {
            const root = signedInRoot()
            showMeetingEditor(root)
            while (testStore.titles().length < 3)
                testStore.add("Standup " + testStore.titles().length, [], [], "", "")
            const list = find(root, "meetingRows")
            tryCompare(list, "count", testStore.titles().length)
            const first = testStore.titles()[0]
            mouseClick(find(root, "meetingRow:" + first))
            tryCompare(find(root, "titleField"), "text", first)
            tabTo(find(root, data.control), 80)
            data.remove(root, first)
            tryVerify(() => testStore.titles().indexOf(first) < 0)
            tryVerify(() => find(root, "selectPlaceholder").visible)
            checkFocus("once the meeting is gone")
            verify(isInside(host.Window.activeFocusItem, list), "the focus is on " + host.Window.activeFocusItem)
            key(Qt.Key_Down)
            tryVerify(() => find(root, "editorHost").visible)
            verify(testStore.titles().indexOf(find(root, "titleField").text) >= 0)
        }

        // The tour: Escape skips it wherever the keyboard is on its card.
        function test_escapeSkipsTheTour() {
            const root = signedInRoot()
            App.tour.start()
            find(root, "coachOverlay")
            key(Qt.Key_Tab)
            key(Qt.Key_Escape)
            compare(App.tour.stage, TourController.Inactive)
            tryVerify(() => findChild(root, "coachOverlay") === null)
            // The keyboard is back on the page.
            const page = find(root, "homeHost")
            tryVerify(() => isInside(host.Window.activeFocusItem, page), 3000, "the focus is on " + host.Window.activeFocusItem)
        }

        // The setup card, the tour's caption and the chat sheet are read as dialogs named by
        // their headings.
        function test_dialogsAreNamed_data() {
            return [
                {tag: "setup", onboarding: true, name: "Welcome to Quorvella", takesFocus: true,
                 dialog: root => find(root, "setupCard")},
                {tag: "tour", name: "Record a meeting", takesFocus: true, dialog: root => {
                    App.tour.start()
                    return find(root, "captionCard")
                }},
                {tag: "chat sheet", name: "Assistant", dialog: root => {
                    mouseClick(find(root, "askAIButton"))
                    return find(root, "chatView")
                }},
            ]
        }

        // The setup card and the tour's caption take the keyboard as they open, so a reader
        // announces them by name.
        function test_dialogsAreNamed(data) {
            testDefaults.set("hasOnboarded", !data.onboarding)
            const root = signedInRoot()
            testDefaults.set("hasOnboarded", true)
            const dialog = data.dialog(root)
            a11y.startListening()
            compare(a11y.role(dialog), 0x12) // QAccessible::Dialog
            compare(a11y.name(dialog), data.name)
            if (data.takesFocus)
                tryVerify(() => host.Window.activeFocusItem === dialog, 3000, "the focus is on " + host.Window.activeFocusItem)
        }

        // The settings' "Create a key →" link is reached with Tab, shows that it has the
        // keyboard, and Return or Space follow it.
        function test_linearKeyLinkFromTheKeyboard() {
            const settings = createTemporaryObject(settingsWindowComponent, null)
            settings.open()
            tryVerify(() => settings.active)
            keysWindow = settings
            const link = find(settings.contentItem, "linearKeyLink")
            let reached = false
            for (let i = 0; i < 80 && !reached; ++i) {
                key(Qt.Key_Tab)
                reached = settings.activeFocusItem === link
            }
            verify(reached, "Tab never reached the link")
            verify(find(link, "focusRing").visible)
            // It opens a web page: a reader calls it a link, by its text.
            a11y.startListening()
            compare(a11y.role(link), 0x1E) // QAccessible::Link
            verify(link.text.startsWith("Create a key →"))
            compare(a11y.name(link), link.text)
            linkSpy.target = link
            linkSpy.clear()
            key(Qt.Key_Return)
            key(Qt.Key_Space)
            compare(linkSpy.count, 2)
            settings.close()
        }
        SignalSpy { id: linkSpy; signalName: "clicked" }

        // The library from the keyboard: Tab reaches the list, the arrow keys select the next
        // meeting (its editor shows), and Return opens the row the keys are on.
        function test_meetingRowsFromTheKeyboard() {
            const root = signedInRoot()
            showMeetingEditor(root)
            if (testStore.titles().length < 2)
                testStore.add("Design review", [], [], "", "")
            const list = find(root, "meetingRows")
            tryCompare(list, "count", testStore.titles().length)
            const [first, second] = testStore.titles()
            mouseClick(find(root, "meetingRow:" + first))
            tryCompare(find(root, "titleField"), "text", first)
            list.forceActiveFocus(Qt.TabFocusReason)
            key(Qt.Key_Down)
            tryCompare(find(root, "titleField"), "text", second)
            verify(find(root, "meetingRow:" + second).border.width > 0)
            key(Qt.Key_Up)
            tryCompare(find(root, "titleField"), "text", first)
            verify(find(root, "meetingRow:" + first).border.width > 0)
            verify(find(root, "meetingRow:" + second).border.width === 0)
        }

        // Tab walks the settings form to the footer's Save, scrolling each control it reaches
        // into view.
        function test_tabReachesSaveAndScrolls() {
            const settings = createTemporaryObject(settingsWindowComponent, null)
            settings.open()
            tryVerify(() => settings.active)
            keysWindow = settings
            const view = find(settings.contentItem, "settingsView")
            App.config.userLanguage = App.config.userLanguage === "de" ? "fr" : "de" // an edit: Save is enabled
            const save = find(view, "saveButton")
            tryVerify(() => save.enabled)
            const scroll = find(view, "settingsScroll")
            let reached = false
            for (let i = 0; i < 80 && !reached; ++i) {
                key(Qt.Key_Tab)
                const focused = settings.activeFocusItem
                reached = focused === save
                if (!reached && isInside(focused, scroll.contentItem)) {
                    const top = focused.mapToItem(scroll, 0, 0).y
                    verify(top >= 0 && top + focused.height <= scroll.height,
                           focused + " at " + top + " outside the visible " + scroll.height)
                }
            }
            verify(reached, "Tab never reached Save")
            verify(save.visualFocus)
            key(Qt.Key_Space)
            tryVerify(() => !save.enabled)
            // Escape closes the window.
            key(Qt.Key_Escape)
            tryVerify(() => !settings.visible)
        }

        // "Show guide tour" in the settings window shows a main window that was closed to the
        // tray.
        function test_tourShowsAMainWindowClosedToTheTray() {
            fakeAccount.setSignedIn(true)
            const main = createTemporaryObject(mainComponent, host)
            while (fakeAccount.waiting() > 0)
                fakeAccount.finish()
            find(main.contentItem, "contentView")
            main.close()
            tryVerify(() => !main.visible)
            const settings = findChild(main, "settingsWindow")
            settings.open()
            find(settings.contentItem, "showTourButton").clicked()
            tryVerify(() => main.visible)
            tryVerify(() => findChild(main, "coachOverlay") !== null)
            App.tour.skip()
            settings.close()
        }

        // Return signs in from anywhere on the card, not only from a text field.
        function test_returnSignsInAnywhere() {
            fakeAccount.setSignedIn(false)
            const root = loadRoot()
            activateHost()
            const email = find(root, "emailField")
            tryVerify(() => email.activeFocus) // the card opens ready for the address
            key(Qt.Key_A)
            mouseClick(find(root, "passwordField"))
            key(Qt.Key_B)
            find(root, "googleButton").forceActiveFocus(Qt.TabFocusReason)
            key(Qt.Key_Return)
            compare(fakeAccount.lastOperation(), "signIn")
            fakeAccount.fail("Invalid email or password.")
        }

        // "Sign out" is drawn destructive as a whole: its title as its symbol.
        function test_signOutIsDestructive() {
            const root = signedInRoot()
            mouseClick(find(root, "navRowSettings"))
            const signOut = find(root, "signOutButton")
            verify(Qt.colorEqual(signOut.textColor, Theme.live))
            verify(Qt.colorEqual(signOut.symbolColor, Theme.live))
        }

        // Focus is drawn on every kind of control when it came from the keyboard, and on one
        // focused by a click once a key is pressed: the keyboard never acts where nothing shows.
        function test_focusRingOnlyFromTheKeyboard_data() {
            return [
                {tag: "plain button", control: "supportButton"},
                {tag: "bordered button", control: "noticeButton"},
                {tag: "switch", control: "autoRecordSwitch"},
                {tag: "check box", control: "includeMicCheckBox"},
                {tag: "queue picker", control: "trackerPickerBox"},
            ]
        }

        function test_focusRingOnlyFromTheKeyboard(data) {
            const root = signedInRoot()
            const control = find(root, data.control)
            const ring = find(control, "focusRing")
            const shown = () => ring.visible
            control.forceActiveFocus(Qt.MouseFocusReason)
            verify(!shown(), "a click shows the focus")
            key(Qt.Key_Shift)
            verify(shown(), "a key pressed after a click shows no focus")
            find(root, "collapseToggle").forceActiveFocus(Qt.MouseFocusReason)
            verify(!shown(), "the focus shows where it left")
            control.forceActiveFocus(Qt.TabFocusReason)
            verify(shown(), "Tab shows no focus")
        }

        // The tour's keys act on the button that shows the focus: Return and Space press it;
        // Return moves on only while no button has the focus.
        function test_tourKeysPressTheFocusedButton_data() {
            return [
                {tag: "Return on Skip", button: "skipButton", key: Qt.Key_Return, index: -1},
                {tag: "Space on Skip", button: "skipButton", key: Qt.Key_Space, index: -1},
                {tag: "Return on Back", button: "backButton", key: Qt.Key_Return, index: 1},
                {tag: "Space on Back", button: "backButton", key: Qt.Key_Space, index: 1},
                {tag: "Return on Next", button: "nextButton", key: Qt.Key_Return, index: 3},
                // Back is hidden on the first step: the keyboard moves to Next.
                {tag: "Return on Back to the first step", from: 1, button: "backButton", key: Qt.Key_Return, index: 0},
            ]
        }

        function test_tourKeysPressTheFocusedButton(data) {
            const root = signedInRoot()
            App.tour.start()
            find(root, "coachOverlay")
            const from = data.from === undefined ? 2 : data.from
            while (App.tour.index < from)
                key(Qt.Key_Return)
            compare(App.tour.index, from)
            const button = find(root, data.button)
            let reached = false
            for (let i = 0; i < 6 && !reached; ++i) {
                key(Qt.Key_Tab)
                reached = host.Window.activeFocusItem === button
            }
            verify(reached, "Tab never reached " + data.button)
            verify(find(button, "focusRing").visible)
            key(data.key)
            if (data.index < 0) {
                compare(App.tour.stage, TourController.Inactive)
            } else {
                compare(App.tour.stage, TourController.Touring)
                compare(App.tour.index, data.index)
            }
        }

        // The setup card's keys act on the button that shows the focus, as the tour's do: Return
        // and Space press it; Return takes the card's default action only while no button has
        // the focus. `step` is where the card is when the keys start; `after` the step the key
        // leads to, or "closed" with the tour started or not.
        function test_setupKeysPressTheFocusedButton_data() {
            return [
                {tag: "Return on Back", step: SetupFlow.Language, button: "backButton", key: Qt.Key_Return, after: SetupFlow.Permissions},
                {tag: "Space on Back", step: SetupFlow.Language, button: "backButton", key: Qt.Key_Space, after: SetupFlow.Permissions},
                {tag: "Return on Continue", step: SetupFlow.Language, button: "continueButton", key: Qt.Key_Return, after: SetupFlow.Folder},
                // Back is hidden on the first step, Continue on the last.
                {tag: "Return on Back to Welcome", step: SetupFlow.Permissions, button: "backButton", key: Qt.Key_Return, after: SetupFlow.Welcome},
                {tag: "Return on Continue to the end", step: SetupFlow.Model, button: "continueButton", key: Qt.Key_Return, after: SetupFlow.Done},
                {tag: "Return on Skip setup", step: SetupFlow.Language, button: "skipSetupButton", key: Qt.Key_Return, closed: true, tour: false},
                {tag: "Return on Choose", step: SetupFlow.Folder, button: "chooseFolderButton", key: Qt.Key_Return, after: SetupFlow.Folder,
                 then: root => {
                     const panel = find(root, "folderDialogPanel")
                     tryVerify(() => panel.opened)
                     key(Qt.Key_Escape)
                     tryVerify(() => !panel.visible)
                 }},
                {tag: "Return on No, thanks", step: SetupFlow.Done, button: "noThanksButton", key: Qt.Key_Return, closed: true, tour: false},
                {tag: "Return on Yes, show me", step: SetupFlow.Done, button: "yesShowMeButton", key: Qt.Key_Return, closed: true, tour: true},
            ]
        }

        function test_setupKeysPressTheFocusedButton(data) {
            testDefaults.set("hasOnboarded", false)
            const root = signedInRoot()
            testDefaults.set("hasOnboarded", true)
            const view = find(root, "onboardingView")
            // With the card itself focused, Return is the default action.
            tryVerify(() => host.Window.activeFocusItem === find(root, "setupCard"))
            while (view.step !== data.step)
                key(Qt.Key_Return)
            const button = find(view, data.button)
            let reached = false
            for (let i = 0; i < 8 && !reached; ++i) {
                key(Qt.Key_Tab)
                reached = host.Window.activeFocusItem === button
            }
            verify(reached, "Tab never reached " + data.button)
            verify(find(button, "focusRing").visible)
            key(data.key)
            if (data.closed) {
                tryVerify(() => findChild(root, "onboardingView") === null)
                compare(App.tour.stage, data.tour ? TourController.Touring : TourController.Inactive)
            } else {
                compare(view.step, data.after)
                if (data.then)
                    data.then(root)
            }
        }

        // The first tour, chosen at the end of setup, ended with Skip: the keyboard is on a
        // control of Home that shows it.
        function test_skipEndsTheFirstTourOnAControl() {
            testDefaults.set("hasOnboarded", false)
            const root = signedInRoot()
            testDefaults.set("hasOnboarded", true)
            const view = find(root, "onboardingView")
            tryVerify(() => host.Window.activeFocusItem === find(root, "setupCard"))
            while (view.step !== SetupFlow.Done)
                key(Qt.Key_Return)
            key(Qt.Key_Return)
            find(root, "coachOverlay")
            tabTo(find(root, "skipButton"))
            key(Qt.Key_Space)
            compare(App.tour.stage, TourController.Inactive)
            tryVerify(() => findChild(root, "coachOverlay") === null)
            verify(isInside(host.Window.activeFocusItem, find(root, "homeHost")), "the focus is on " + host.Window.activeFocusItem)
        }

        // The tour opened from Settings and ended with Escape: the keyboard is back on Home, on
        // a control that shows it, even one the mouse had focused before; a Space there does
        // what the ring shows.
        function test_focusAfterTheTourShows() {
            const root = signedInRoot()
            const record = find(root, "recordButton")
            record.forceActiveFocus(Qt.MouseFocusReason) // as an earlier click leaves it
            mouseClick(find(root, "navRowSettings"))
            find(root, "showTourButton").clicked()
            find(root, "coachOverlay")
            key(Qt.Key_Escape)
            compare(App.tour.stage, TourController.Inactive)
            tryVerify(() => findChild(root, "coachOverlay") === null)
            const page = find(root, "homeHost")
            tryVerify(() => isInside(host.Window.activeFocusItem, page), 3000, "the focus is on " + host.Window.activeFocusItem)
            const focused = host.Window.activeFocusItem
            const ring = findChild(focused, "focusRing")
            verify(ring === null || ring.visible, focused + " has the focus and does not show it")
        }
    }
}
