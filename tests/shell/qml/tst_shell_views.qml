import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

Item {
    id: host
    width: 1100
    height: 720

    Component { id: rootComponent; RootView { anchors.fill: parent } }
    Component { id: settingsWindowComponent; SettingsWindow {} }
    Component { id: mainComponent; Main {} }
    // The main window at a given width, 920 at the least.
    Component {
        id: windowComponent
        Item {
            width: 920
            height: 640
            RootView { anchors.fill: parent }
        }
    }
    // The alerts over a coordinator that only records what they ask of it.
    Component {
        id: dialogsComponent
        Item {
            anchors.fill: parent
            readonly property QtObject vm: QtObject {
                property var errorMessage: null
                property var availableUpdate: null
                property int opened: 0
                property int postponed: 0
                function clearError() { errorMessage = null }
                function openUpdate() { ++opened; availableUpdate = null }
                function postponeUpdate() { ++postponed; availableUpdate = null }
            }
            HomeWindowModel { id: shellModel; app: App }
            ShellDialogs { shell: shellModel; vm: parent.vm }
        }
    }

    TestCase {
        name: "ShellViews"
        when: windowShown
        visible: true

        SignalSpy { id: paintedSpy; signalName: "painted" }

        // A test that fails half-way leaves Home as the others expect it.
        function cleanup() {
            testHome.prepareModel()
            testHome.hearSilence(false)
            App.vm.clearError()
            testHome.showTranscript([])
            testMotion.reduce(false)
            testKeyring.lock(false)
            if (App.tour.stage === TourController.Touring)
                App.tour.skip()
        }

        function loadRoot() {
            const root = createTemporaryObject(rootComponent, host)
            while (fakeAccount.waiting() > 0) // the gate's restore, and anything left over
                fakeAccount.finish()
            return root
        }

        // Window shortcuts act in the active window only; another test's window may have
        // taken that.
        function activateHost() {
            host.Window.window.requestActivate()
            tryVerify(() => host.Window.active)
        }

        function typeInto(field, text) {
            mouseClick(field)
            for (const c of text)
                keyClick(c)
        }

        function test_signInCard() {
            fakeAccount.setSignedIn(false)
            const root = loadRoot()
            const button = findChild(root, "signInButton")
            tryVerify(() => button !== null && button.visible)
            verify(!button.enabled)
            typeInto(findChild(root, "emailField"), "ada@example.com")
            typeInto(findChild(root, "passwordField"), "pw")
            verify(button.enabled)
            mouseClick(button)
            compare(fakeAccount.lastOperation(), "signIn")
            compare(fakeAccount.lastArguments(), ["ada@example.com", "pw"])
            verify(!findChild(root, "googleButton").enabled)
            fakeAccount.fail("Invalid email or password.")
            const error = findChild(root, "errorLine")
            tryVerify(() => error.visible)
            compare(error.text, "Invalid email or password.")
        }

        // The browser may never come back: the wait shows a spinner and can be stopped,
        // which ends it without an error and gives the buttons back.
        function test_browserSignInWaitCanBeStopped() {
            fakeAccount.setSignedIn(false)
            const root = loadRoot()
            const google = findChild(root, "googleButton")
            tryVerify(() => google !== null && google.visible)
            const wait = findChild(root, "browserWait")
            verify(!wait.visible)
            mouseClick(google)
            compare(fakeAccount.lastOperation(), "signInWithGoogle")
            tryVerify(() => wait.visible)
            verify(!google.enabled)
            for (const spinner of [findChild(root, "browserSpinner"), findChild(findChild(root, "signInButton"), "busySpinner")]) {
                verify(spinner.visible && spinner.spinning)
                verify(spinner.width >= 12, "a spinner of " + spinner.width + " pixels")
            }
            mouseClick(findChild(root, "stopWaitingButton"))
            compare(fakeAccount.lastOperation(), "cancelBrowserSignIn")
            tryVerify(() => !wait.visible)
            verify(google.enabled)
            verify(!findChild(root, "errorLine").visible)
        }

        function test_codeCardBack() {
            fakeAccount.setSignedIn(false)
            const root = loadRoot()
            fakeAccount.setPendingEmail("ada@example.com")
            const verifyCard = findChild(root, "verifyCard")
            tryVerify(() => verifyCard.visible)
            compare(findChild(root, "codePrompt").text, "Enter the 6-digit code we sent to ada@example.com.")
            mouseClick(findChild(root, "backButton"))
            tryVerify(() => findChild(root, "authCard").visible)
        }

        function test_homeSidebarAndSupport() {
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            tryVerify(() => findChild(root, "contentView") !== null)
            const content = findChild(root, "contentView")
            tryVerify(() => findChild(root, "recordSection") !== null)
            const record = findChild(root, "recordSection")
            const meetingsRow = findChild(root, "navRowMeetings")
            mouseClick(meetingsRow)
            tryVerify(() => findChild(root, "meetingsView") !== null)
            compare(content.shell.selection, HomeWindowModel.Meetings)
            verify(!record.visible)
            // The selection shows at once; only the hover eases.
            verify(Qt.colorEqual(meetingsRow.background.color, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)))
            mouseClick(findChild(root, "navRowHome"))
            // Home comes back as it was left, not built again; the library goes.
            tryVerify(() => record.visible)
            compare(findChild(root, "recordSection"), record)
            tryVerify(() => findChild(root, "meetingsView") === null)
            verify(Qt.colorEqual(meetingsRow.background.color, "transparent"))

            // The privacy note is a label, not a button, in line with the buttons around it.
            const note = findChild(root, "privacyNote")
            compare(note.clicked, undefined)
            const toggle = findChild(root, "collapseToggle")
            compare(note.mapToItem(root, 0, 0).x, toggle.contentItem.mapToItem(root, 0, 0).x)

            const wasRail = content.shell.rail
            mouseClick(findChild(root, "collapseToggle"))
            compare(content.shell.rail, !wasRail)
            mouseClick(findChild(root, "collapseToggle"))

            mouseClick(findChild(root, "supportButton"))
            const sheet = findChild(root, "supportSheet")
            tryVerify(() => sheet.opened)
            mouseClick(findChild(root, "closeButton"))
            tryVerify(() => !sheet.visible)
            fakeAccount.setSignedIn(false)
            tryVerify(() => findChild(root, "loginView") !== null)
        }

        // Waits until no layout under `item` has a pass pending, twice over a short pause: a
        // text that changed lays its row out again only on a later frame.
        function settle(item) {
            const pending = (it) => {
                if (isPolishScheduled(it))
                    return true
                for (let i = 0; i < it.children.length; ++i) {
                    if (pending(it.children[i]))
                        return true
                }
                return false
            }
            for (let round = 0; round < 2; ++round) {
                tryVerify(() => !pending(item), 5000, "the layouts never settled")
                wait(100)
            }
        }

        // Only the settings form reads the keyring: with a locked one, each read is a prompt to
        // unlock it.
        function test_libraryLeavesTheKeyringAlone() {
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            tryVerify(() => findChild(root, "recordSection") !== null)
            testKeyring.lock(true)
            const reads = testKeyring.reads()
            mouseClick(findChild(root, "navRowMeetings"))
            tryVerify(() => findChild(root, "meetingsView") !== null)
            wait(50)
            compare(testKeyring.reads(), reads)
            mouseClick(findChild(root, "navRowSettings"))
            tryVerify(() => findChild(root, "settingsView") !== null)
            verify(testKeyring.reads() > reads)
            mouseClick(findChild(root, "navRowHome"))
            tryVerify(() => findChild(root, "recordSection").visible)
        }

        // The window at its minimum width and at a common one, with the longest texts the record
        // card shows: once laid out, every control stays whole inside the card and the window,
        // and the status pill gives way, its full text kept for the tooltip and for a screen
        // reader.
        function test_recordCardKeepsItsControlsInTheWindow_data() {
            // Setup failed; a press of record from the tray says why in the pill.
            const failed = () => {
                testHome.failModelSetup("Could not fetch the model openai/whisper-large-v3 from the model hub: Connection refused")
                testHome.toggleRecording()
                return ["retryModelButton", "modelText"]
            }
            // The notice just copied, and a call that played nothing.
            const silent = (card) => {
                mouseClick(findChild(card, "noticeButton"))
                compare(findChild(card, "noticeButton").text, "Notice copied — paste in chat")
                testHome.hearSilence(true)
                testHome.toggleRecording()
                tryCompare(findChild(card, "recordButton"), "text", "Stop & transcribe")
                testHome.toggleRecording()
                return []
            }
            const failure = "Couldn't set up transcription: Could not fetch the model openai/whisper-large-v3 "
                          + "from the model hub: Connection refused"
            const silence = "No call audio captured (6s, silent) — is the meeting audio playing through your computer?"
            const rows = []
            for (const width of [920, 1100]) {
                rows.push({tag: width + " setup failed", width: width, show: failed, status: failure})
                rows.push({tag: width + " silent call", width: width, show: silent, status: silence})
            }
            return rows
        }

        function test_recordCardKeepsItsControlsInTheWindow(data) {
            fakeAccount.setSignedIn(true)
            const frame = createTemporaryObject(windowComponent, host, {width: data.width})
            while (fakeAccount.waiting() > 0)
                fakeAccount.finish()
            let card = null
            tryVerify(() => (card = findChild(frame, "recordSection")) !== null && card.width > 0)
            const pillText = findChild(card, "statusPillText")
            const also = data.show(card)
            tryCompare(pillText, "text", data.status)
            settle(frame)

            for (const name of ["recordButton", "statusPill", "noticeButton", "autoRecordSwitch",
                                "includeMicCheckBox"].concat(also)) {
                const control = findChild(card, name)
                verify(control.visible, name + " is hidden")
                const inCard = control.mapToItem(card, 0, 0).x
                verify(inCard >= 0 && inCard + control.width <= card.width,
                       name + " spans " + inCard + " to " + (inCard + control.width) + " of the card's " + card.width)
                const inWindow = control.mapToItem(frame, 0, 0).x
                verify(inWindow >= 0 && inWindow + control.width <= frame.width,
                       name + " spans " + inWindow + " to " + (inWindow + control.width) + " of the window's " + frame.width)
                if (name !== "statusPill" && name !== "modelText")
                    verify(control.width >= control.implicitWidth, name + " is cut to " + control.width + " of " + control.implicitWidth)
            }
            verify(pillText.truncated)
            // (The offscreen display gives no hover to show it.)
            compare(findChild(card, "statusPillToolTip").text, data.status)
            a11y.startListening()
            compare(a11y.name(pillText), data.status)
        }

        // At the minimum width, with a queued task and the longest tracker name and lists of
        // long names chosen, every control of every Home card lies whole inside its card.
        function test_homeCardsKeepTheirControlsInTheSmallestWindow() {
            fakeAccount.setSignedIn(true)
            const frame = createTemporaryObject(windowComponent, host)
            while (fakeAccount.waiting() > 0)
                fakeAccount.finish()
            let queue = null
            tryVerify(() => (queue = findChild(frame, "queueSection")) !== null && queue.width > 0)
            testHome.showTranscript(["Ship the export on Thursday."])
            let add = null
            tryVerify(() => (add = findChild(frame, "addTaskButton")) !== null)
            add.clicked()
            const longName = "Platform Engineering — Customer Integrations"
            testHome.offerTrackerLists(longName)
            Home.queue.chooseTracker(12) // Azure DevOps, the longest push title
            const box = (name) => findChild(queue, name + "Box")
            tryCompare(box("projectPicker"), "count", 2)
            Home.queue.chooseProject(1)
            tryCompare(box("assigneePicker"), "count", 2)
            Home.queue.chooseAssignee(1)
            tryCompare(box("assigneePicker"), "displayText", longName)
            settle(frame)

            const cut = []
            const walk = (item, card) => {
                if (!item.visible)
                    return
                if (a11y.isControl(item)) {
                    const inCard = item.mapToItem(card, 0, 0).x
                    const inWindow = item.mapToItem(frame, 0, 0).x
                    if (inCard < 0 || inCard + item.width > card.width || inWindow + item.width > frame.width)
                        cut.push((item.objectName || String(item)) + " spans " + inCard + " to " + (inCard + item.width)
                                 + " of the card's " + card.width)
                }
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i], card)
            }
            for (const name of ["recordSection", "transcriptSection", "summarySection", "queueSection"])
                walk(findChild(frame, name), findChild(frame, name))
            compare(cut, [])

            Home.queue.deleteTask(findChild(queue, "taskCard").taskId)
            Home.queue.chooseTracker(0)
            testHome.showTranscript([])
        }

        // Each question and each reply is brought into view as it arrives, and so is the thinking
        // row between them: the sheet's list comes to rest with the newest row's end at its
        // bottom.
        function test_chatSheetShowsEachNewReply() {
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            testStore.add("Weekly sync", [], [], "Ship it on Friday.", "[00:01] You: Hello")
            testHome.setChatReply("**Decisions**\n" + "- The release moves to *Friday*; `export` ships first.\n".repeat(12))
            let button = null
            tryVerify(() => (button = findChild(root, "askAIButton")) !== null)
            mouseClick(button)
            const sheet = findChild(root, "chatSheet")
            tryVerify(() => sheet.opened)
            const find = (name) => {
                let item = null
                tryVerify(() => (item = findChild(sheet.contentItem, name)) !== null)
                return item
            }
            const list = find("chatMessages")
            const thinking = find("thinkingRow")
            // The bottom of the newest row (the thinking row while it shows) in the list's view.
            const newestBottom = () => {
                const newest = thinking.visible ? thinking : list.itemAtIndex(list.count - 1)
                return newest ? newest.mapToItem(list, 0, newest.height).y : -1
            }
            // Until the conversation fills the list, nothing scrolls.
            const end = list.height - list.bottomMargin
            const atEnd = () => list.contentHeight + list.topMargin + list.bottomMargin <= list.height
                ? newestBottom() <= end : newestBottom() >= end - 1 && newestBottom() <= list.height + 1
            const showsTheEnd = (what) => {
                for (let i = 0; i < 50 && !atEnd(); ++i)
                    wait(100)
                wait(300) // and stays there
                verify(atEnd(), what + " ends at " + newestBottom() + " in a list of " + list.height)
            }
            // Replies that take their time, and replies that come at once.
            const questions = ["What was decided?", "Who owns it?", "By when?", "And then?", "Who else?", "Why?"]
            for (let i = 0; i < questions.length; ++i) {
                const thinks = i % 2 === 0
                if (thinks)
                    testHome.holdChatReply()
                find("chatInput").text = questions[i]
                mouseClick(find("sendButton"))
                if (thinks) {
                    tryVerify(() => thinking.visible)
                    showsTheEnd("the thinking row after “" + questions[i] + "”")
                    testHome.releaseChatReply()
                }
                tryVerify(() => !thinking.visible)
                showsTheEnd("the reply to “" + questions[i] + "”")
            }
            verify(list.contentHeight > list.height, "the conversation never filled the list")
            testHome.setChatReply("The answer.")
        }

        // Collapsing and expanding again and again, also before the width animation ends, keeps
        // the same rows and ends in the shape asked for.
        function test_sidebarCollapsesAndExpandsRepeatedly() {
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            tryVerify(() => findChild(root, "contentView") !== null)
            const content = findChild(root, "contentView")
            content.shell.rail = false
            const sidebar = findChild(root, "sidebar")
            tryCompare(sidebar, "width", 220)
            const meetingsRow = findChild(root, "navRowMeetings")
            const toggle = findChild(root, "collapseToggle")
            for (let i = 0; i < 8; ++i) {
                mouseClick(toggle)
                wait(i % 2 ? 250 : 60) // some presses land in the middle of the animation
            }
            mouseClick(toggle)
            tryCompare(sidebar, "width", 68)
            verify(content.shell.rail)
            compare(findChild(root, "navRowMeetings"), meetingsRow)
            // The rows and labels follow the sidebar's width; on a busy machine a frame later.
            tryVerify(() => !findChild(sidebar, "brandTitle").visible)
            tryVerify(() => !findChild(meetingsRow, "navLabel").visible)
            tryCompare(meetingsRow, "width", 36)

            mouseClick(toggle)
            tryCompare(sidebar, "width", 220)
            compare(findChild(root, "navRowMeetings"), meetingsRow)
            tryVerify(() => findChild(sidebar, "brandTitle").visible)
            tryVerify(() => findChild(meetingsRow, "navLabel").visible)
        }

        function test_tourShowsOverlayOnRecordCard() {
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            tryVerify(() => findChild(root, "contentView") !== null)
            mouseClick(findChild(root, "navRowSettings"))
            App.tour.start()
            const content = findChild(root, "contentView")
            tryCompare(content.shell, "selection", HomeWindowModel.Home)
            const spotlight = findChild(root, "spotRing")
            tryVerify(() => spotlight !== null && spotlight.visible)
            // The spot eases to the record card (and follows it while Home lays out): the
            // picture is taken once it has come to rest there.
            const overlay = findChild(root, "coachOverlay")
            tryVerify(() => {
                const spot = overlay.geometry.spot
                return overlay.spotX === spot.x && overlay.spotY === spot.y
                    && overlay.spotW === spot.width && overlay.spotH === spot.height
            })
            // The window is dimmed over the sidebar and the detail pane, but the record card
            // shows through the hole undimmed.
            paintedSpy.target = findChild(root, "dimLayer")
            paintedSpy.target.requestPaint()
            paintedSpy.wait(5000)
            const picture = grabImage(root)
            const hole = spotlight.mapToItem(root, 12, spotlight.height / 2)
            verify(picture.red(hole.x, hole.y) > 200, "in the hole: " + picture.pixel(hole.x, hole.y))
            for (const [x, y] of [[100, 400], [600, 650]])
                verify(picture.red(x, y) < 120, "dimmed at " + x + "," + y + ": " + picture.pixel(x, y))
            activateHost()
            // Return is "Next" without a click into the overlay first; the record button lies
            // under the dimming, so Ctrl+R does not press it.
            keyClick(Qt.Key_Return)
            compare(findChild(root, "stepCounter").text, "2 of 7")
            keyClick(Qt.Key_R, Qt.ControlModifier)
            wait(100)
            compare(findChild(root, "recordButton").text, "Start recording")
            App.tour.skip()
            tryVerify(() => findChild(root, "coachOverlay") === null)
        }

        // Where the ring of a step's view belongs: the view's frame in the overlay grown by 4,
        // kept 8 inside the window's top-left and at least 40 × 30.
        function spotOf(target, overlay) {
            const r = target.mapToItem(overlay, 0, 0, target.width, target.height)
            const x = Math.max(Math.min(r.x - 4, overlay.width - 80), 8)
            const y = Math.max(Math.min(r.y - 4, overlay.height - 60), 8)
            return Qt.rect(x, y, Math.max(Math.min(r.width + 8, overlay.width - x - 8), 40),
                           Math.max(Math.min(r.height + 8, overlay.height - y - 8), 30))
        }

        function ringIsOn(ring, target, overlay) {
            const want = spotOf(target, overlay)
            const got = ring.mapToItem(overlay, 0, 0, ring.width, ring.height)
            const near = (a, b) => Math.abs(a - b) < 0.5
            return near(got.x, want.x) && near(got.y, want.y) && near(got.width, want.width) && near(got.height, want.height)
        }

        // The ring and its hole sit on each step's view, moved on to from the step before, and
        // follow the view when Home lays out again (the transcript card grows and pushes the
        // queue down). With the desktop asking for less motion they are there at once; else
        // they ease there.
        function test_spotlightSitsOnEachStepsView_data() {
            const steps = [["record", "recordSection"], ["model", "modelLine"], ["transcript", "transcriptSection"],
                           ["extract", "extractButton"], ["queue", "queueSection"], ["meetings", "navRowMeetings"],
                           ["settings", "navRowSettings"]]
            const rows = []
            for (const reduce of [true, false])
                steps.forEach(([tag, target], index) =>
                    rows.push({tag: tag + (reduce ? ", less motion" : ""), index: index, target: target, reduce: reduce}))
            return rows
        }

        function test_spotlightSitsOnEachStepsView(data) {
            testMotion.reduce(data.reduce)
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            tryVerify(() => findChild(root, "contentView") !== null)
            App.tour.start()
            App.tour.index = Math.max(data.index - 1, 0)
            let ring = null
            tryVerify(() => (ring = findChild(root, "spotRing")) !== null && ring.visible)
            const overlay = findChild(root, "coachOverlay")
            waitForItemPolished(root)
            wait(500) // Home has laid out and the ring has come to rest
            App.tour.index = data.index
            const target = findChild(root, data.target)
            const where = () => "ring at " + ring.mapToItem(overlay, 0, 0, ring.width, ring.height)
                                + ", the view's spot at " + spotOf(target, overlay)
            if (data.reduce)
                verify(ringIsOn(ring, target, overlay), where())
            else
                tryVerify(() => ringIsOn(ring, target, overlay), 3000, where())
            const transcript = findChild(root, "transcriptSection")
            const shortHeight = transcript.height
            testHome.showTranscript(["Ship it on Friday.", "Send the notes.", "Book the room."])
            tryVerify(() => transcript.height > shortHeight)
            tryVerify(() => ringIsOn(ring, target, overlay), 3000, where())
        }

        // Ctrl+Q quits from the main window and from the settings window alike (the
        // application stops a running recording first).
        function test_ctrlQQuitsFromEveryWindow() {
            fakeAccount.setSignedIn(false)
            const main = createTemporaryObject(mainComponent, host)
            while (fakeAccount.waiting() > 0)
                fakeAccount.finish()
            quitCounter.count = 0
            main.requestActivate()
            tryVerify(() => main.active)
            keyClick(Qt.Key_Q, Qt.ControlModifier)
            compare(quitCounter.count, 1)

            const settings = findChild(main, "settingsWindow")
            settings.open()
            tryVerify(() => settings.active)
            keyClick(Qt.Key_Q, Qt.ControlModifier)
            compare(quitCounter.count, 2)
            settings.close()
        }

        // First-run setup covers Home: Ctrl+R records nothing, and Return goes on from the
        // welcome step without a click into the card. Once it is gone Ctrl+R records.
        function test_setupOverHome() {
            testDefaults.set("hasOnboarded", false)
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            testDefaults.set("hasOnboarded", true)
            activateHost()
            tryVerify(() => findChild(root, "welcomeStep") !== null)
            const record = findChild(root, "recordButton")
            verify(record.enabled)
            keyClick(Qt.Key_R, Qt.ControlModifier)
            wait(100)
            compare(record.text, "Start recording")

            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(root, "checksStep") !== null)
            mouseClick(findChild(root, "skipSetupButton"))
            tryVerify(() => findChild(root, "onboardingView") === null)
            keyClick(Qt.Key_R, Qt.ControlModifier)
            tryCompare(record, "text", "Stop & transcribe")
            keyClick(Qt.Key_R, Qt.ControlModifier)
            tryCompare(record, "text", "Start recording", 10000)
        }

        // Return answers the error alert and takes the update; Escape postpones it. "Update"
        // comes first and is drawn as the default; a focused button takes Return itself.
        function test_alertsAnswerTheKeys() {
            const dialogs = createTemporaryObject(dialogsComponent, host)
            const vm = dialogs.vm
            vm.errorMessage = "The disk is full."
            const error = findChild(dialogs, "errorAlert")
            tryVerify(() => error.opened)
            keyClick(Qt.Key_Return)
            tryVerify(() => !error.visible)
            compare(vm.errorMessage, null)

            const offer = {version: "9.1", notes: "Faster.", url: "https://example.com/quorvella.tar.gz"}
            vm.availableUpdate = offer
            const update = findChild(dialogs, "updateAlert")
            tryVerify(() => update.opened)
            const now = findChild(dialogs, "updateNow")
            const later = findChild(dialogs, "updateLater")
            verify(now.mapToItem(null, 0, 0).x < later.mapToItem(null, 0, 0).x)
            compare(String(now.background.color), String(Theme.accent))
            keyClick(Qt.Key_Return)
            tryVerify(() => !update.visible)
            compare(vm.opened, 1)
            compare(vm.postponed, 0)

            vm.availableUpdate = offer
            tryVerify(() => update.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !update.visible)
            compare(vm.opened, 1)
            compare(vm.postponed, 1)

            // A focused "Later" takes Return as it takes Space, ahead of the alert's default.
            vm.availableUpdate = offer
            tryVerify(() => update.opened)
            for (let i = 0; i < 4 && !later.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(later.activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => !update.visible)
            compare(vm.opened, 1)
            compare(vm.postponed, 2)
        }

        // "Show guide tour" in the separate settings window brings the main window to the front.
        function test_tourFromTheSettingsWindow() {
            fakeAccount.setSignedIn(true)
            const root = loadRoot()
            tryVerify(() => findChild(root, "contentView") !== null)
            // A window of its own, as the application makes it: not one that belongs to this one.
            const settings = createTemporaryObject(settingsWindowComponent, null)
            settings.open()
            tryVerify(() => settings.active && !host.Window.active)
            let button = null
            tryVerify(() => (button = findChild(settings.contentItem, "showTourButton")) !== null)
            button.clicked()
            tryVerify(() => !settings.active && host.Window.active)
            tryVerify(() => findChild(root, "coachOverlay") !== null)
            App.tour.skip()
        }

        function test_settingsWindowShowsTheFormAtEachShowing() {
            const settings = createTemporaryObject(settingsWindowComponent, host)
            verify(!settings.visible)
            settings.open()
            tryVerify(() => findChild(settings.contentItem, "settingsView") !== null)
            compare(settings.width, 480)
            compare(settings.height, 440)
            settings.close()
            tryVerify(() => findChild(settings.contentItem, "settingsView") === null)
        }
    }
}
