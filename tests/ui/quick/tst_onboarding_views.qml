import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

TestCase {
    id: testCase
    name: "OnboardingViews"
    when: windowShown
    // A test case is hidden by default; the views under test must be on screen to take clicks.
    visible: true
    width: 1000
    height: 700

    Component {
        id: setupComponent
        OnboardingView { width: 1000; height: 700 }
    }
    Component {
        id: overlayComponent
        CoachOverlay { width: 1000; height: 700; tour: App.tour }
    }
    Component {
        id: checklistComponent
        GettingStartedButton {}
    }
    SignalSpy { id: finishedSpy; signalName: "finished" }
    SignalSpy { id: paintedSpy; signalName: "painted" }

    // Clicks once the layouts have placed the item.
    function click(item, x, y) {
        waitForItemPolished(item)
        let root = item
        while (root.parent)
            root = root.parent
        waitForItemPolished(root)
        wait(0)
        if (x === undefined)
            mouseClick(item)
        else
            mouseClick(item, x, y)
    }

    function find(root, name) {
        const item = findChild(root, name)
        verify(item !== null, "no " + name)
        return item
    }

    function test_setupSteps() {
        const view = createTemporaryObject(setupComponent, testCase)
        finishedSpy.target = view
        finishedSpy.clear()
        compare(view.step, SetupFlow.Welcome)
        verify(!find(view, "backButton").visible)
        compare(find(view, "continueButton").text, "Get started")

        click(find(view, "continueButton"))
        compare(view.step, SetupFlow.Permissions)
        // The fakes grant everything: every row says so within a re-check.
        tryCompare(find(find(view, "check_microphone"), "granted"), "visible", true, 3000)
        // The four checks fit above the controls' divider.
        const checks = find(view, "checksStep")
        waitForItemPolished(checks)
        const lastRow = find(view, "check_notifications")
        verify(lastRow.mapToItem(view, 0, lastRow.height).y <= find(view, "controlsDivider").mapToItem(view, 0, 0).y - 12)
        click(find(view, "backButton"))
        compare(view.step, SetupFlow.Welcome)

        for (let i = 0; i < 5; ++i)
            click(find(view, "continueButton"))
        compare(view.step, SetupFlow.Done)
        verify(!find(view, "continueButton").visible)
        verify(!find(view, "skipSetupButton").visible)
        compare(find(view, "replayHint").opacity, 0)

        click(find(view, "yesShowMeButton"))
        compare(finishedSpy.count, 1)
        compare(finishedSpy.signalArguments[0][0], true)
    }

    function test_skipSetup() {
        const view = createTemporaryObject(setupComponent, testCase)
        finishedSpy.target = view
        finishedSpy.clear()
        click(find(view, "continueButton"))
        click(find(view, "skipSetupButton"))
        compare(finishedSpy.count, 1)
        compare(finishedSpy.signalArguments[0][0], false)
    }

    // The language step shows the stored language at once, and a language chosen elsewhere too.
    function test_languageStepShowsTheStoredLanguage() {
        App.config.userLanguage = "de"
        const view = createTemporaryObject(setupComponent, testCase)
        view.flow.advance(1)
        view.flow.advance(1)
        compare(view.step, SetupFlow.Language)
        tryVerify(() => findChild(view, "languagePicker") !== null)
        const picker = find(view, "languagePicker")
        compare(find(view, "languageLabel").text, "Your language")
        compare(picker.contentItem.text, "German")
        App.config.userLanguage = "fr"
        compare(picker.contentItem.text, "French")
        picker.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(App.config.userLanguage, "es")
        compare(picker.contentItem.text, "Spanish")
        App.config.userLanguage = "auto"
    }

    // A language chosen with the mouse leaves Return to the card: it goes on to the folder step.
    function test_returnAfterChoosingTheLanguageWithTheMouse() {
        testCase.Window.window.requestActivate()
        tryVerify(() => testCase.Window.active)
        const view = createTemporaryObject(setupComponent, testCase)
        while (view.step !== SetupFlow.Language)
            view.flow.advance(1)
        tryVerify(() => findChild(view, "languagePicker") !== null)
        const picker = find(view, "languagePicker")
        click(picker)
        tryVerify(() => picker.popup.opened)
        const list = picker.popup.contentItem
        tryVerify(() => list.itemAtIndex(3) !== null)
        mouseClick(list.itemAtIndex(3))
        tryVerify(() => !picker.popup.visible)
        compare(App.config.userLanguage, picker.valueAt(3))
        keyClick(Qt.Key_Return)
        compare(view.step, SetupFlow.Folder)
        App.config.userLanguage = "auto"
    }

    // Escape skips the tour, from the card's buttons too.
    function test_escapeSkipsTheTour() {
        const overlay = createTemporaryObject(overlayComponent, testCase, { rect: Qt.rect(20, 100, 200, 40) })
        App.tour.start()
        tryVerify(() => findChild(overlay, "captionCard").activeFocus)
        keyClick(Qt.Key_Escape)
        compare(App.tour.stage, TourController.Inactive)

        App.tour.start()
        keyClick(Qt.Key_Tab)
        verify(!findChild(overlay, "captionCard").activeFocus)
        keyClick(Qt.Key_Escape)
        compare(App.tour.stage, TourController.Inactive)
    }

    // The popover takes the keyboard on its first item: Tab walks to the next, Escape closes it.
    function test_escapeClosesTheChecklist() {
        const button = createTemporaryObject(checklistComponent, testCase)
        const checklist = button.checklist
        click(button)
        const popover = find(button, "gettingStartedPopover")
        tryVerify(() => popover.opened)
        verify(find(button, "guideRow").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(find(button, "transcriptRow").activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popover.visible)
        verify(!checklist.open)
    }

    function test_modelStep() {
        const view = createTemporaryObject(setupComponent, testCase)
        for (let i = 0; i < 4; ++i)
            view.flow.advance(1)
        compare(view.step, SetupFlow.Model)
        tryVerify(() => findChild(view, "modelText") !== null)
        compare(find(view, "modelText").text, "Setting up…")
        verify(!find(view, "retryModelButton").visible)

        // A download that fails says why and offers to try again.
        driver.failModelSetup("Host hub.test not found")
        compare(find(view, "modelText").text, "Couldn't set up transcription: Host hub.test not found")
        const retry = find(view, "retryModelButton")
        verify(retry.visible)
        const asked = driver.modelPreparations()
        click(retry)
        compare(driver.modelPreparations(), asked + 1)
    }

    // The whole tour, from the first step to Done, with a tap on the dim layer in between.
    function test_wholeTour() {
        const overlay = createTemporaryObject(overlayComponent, testCase, { rect: Qt.rect(20, 100, 200, 40) })
        App.tour.start()
        compare(find(overlay, "stepCounter").text, "1 of 7")
        compare(find(overlay, "stepTitle").text, "Record a meeting")
        verify(!find(overlay, "backButton").visible)
        verify(find(overlay, "spotRing").visible)
        tryCompare(find(overlay, "captionCard"), "x", 246)
        // The window is dimmed, but not in the hole around the anchor (16, 96, 208 × 48), once
        // the dim layer has painted.
        paintedSpy.target = find(overlay, "dimLayer")
        paintedSpy.target.requestPaint()
        paintedSpy.wait(5000)
        const picture = grabImage(overlay)
        verify(picture.red(900, 650) < 120, "dimmed: " + picture.pixel(900, 650))
        verify(picture.red(120, 120) > 200, "in the hole: " + picture.pixel(120, 120))
        verify(picture.red(10, 90) < 120, "outside the hole's corner: " + picture.pixel(10, 90))

        click(find(overlay, "nextButton"))
        compare(App.tour.index, 1)
        verify(find(overlay, "backButton").visible)
        click(find(overlay, "backButton"))
        compare(App.tour.index, 0)

        // A tap on the dimmed area moves on like Next.
        click(find(overlay, "dimLayer"), 900, 650)
        compare(App.tour.index, 1)

        overlay.rect = null
        verify(!find(overlay, "spotRing").visible)
        tryCompare(find(overlay, "captionCard"), "x", 330)

        while (!App.tour.isLastStep)
            click(find(overlay, "nextButton"))
        compare(find(overlay, "stepTitle").text, "Make it yours")
        compare(find(overlay, "nextButton").text, "Done")
        click(find(overlay, "nextButton"))
        compare(App.tour.stage, TourController.Inactive)
    }

    // A skipped tour ticks the guide; taking it again starts it from the first step.
    function test_checklistFollowsTheTour() {
        const button = createTemporaryObject(checklistComponent, testCase)
        const checklist = button.checklist
        App.tour.start()
        App.tour.skip()
        tryVerify(() => checklist.didGuide)
        click(button)
        verify(checklist.open)
        click(find(button, "guideRow"))
        verify(!checklist.open)
        compare(App.tour.stage, TourController.Touring)
        compare(App.tour.index, 0)
        App.tour.skip()
    }

    // A flag written elsewhere shows in the button and its row within the same turn of the
    // event loop, before any timer could run.
    function test_checklistShowsAWrittenFlagAtOnce() {
        const button = createTemporaryObject(checklistComponent, testCase)
        const row = find(button, "exploreRow")
        verify(!row.done)
        const before = Number(/(\d)\/4$/.exec(button.text)[1])
        driver.writeFlag("didExplore")
        wait(0)
        compare(button.text, "Getting started  " + (before + 1) + "/4")
        verify(find(row, "rowTitle").font.strikeout)
    }

    // "Choose…" opens the folder panel in the transcripts folder with "Choose" as its prompt;
    // it takes the folder selected in it, or a new one made there.
    function test_chooseTakesASelectedOrNewFolder() {
        const view = createTemporaryObject(setupComponent, testCase)
        while (view.step !== SetupFlow.Folder)
            view.flow.advance(1)
        const start = App.config.transcriptsFolderPath
        verify(driver.makeFolder(start + "/Picked"))
        const dialog = find(view, "folderDialog")
        click(find(view, "chooseFolderButton"))
        const panel = find(dialog, "folderDialogPanel")
        tryVerify(() => panel.opened, 5000, "the folder panel did not open")
        compare(find(panel.contentItem, "acceptPanel").text, "Choose")
        let row = null
        tryVerify(() => (row = findChild(panel.contentItem, "entry:Picked")) !== null && row.width > 0)
        mouseClick(row)
        mouseClick(find(panel.contentItem, "acceptPanel"))
        tryVerify(() => !dialog.shown)
        compare(App.config.transcriptsFolderPath, start + "/Picked")
        compare(find(view, "folderPath").text, start + "/Picked")

        // A new folder inside the one shown.
        click(find(view, "chooseFolderButton"))
        tryVerify(() => panel.opened)
        mouseClick(find(panel.contentItem, "newFolderButton"))
        const name = find(panel.contentItem, "newFolderName")
        tryVerify(() => name.visible && name.activeFocus)
        name.text = "Notes"
        keyClick(Qt.Key_Return)
        tryCompare(find(panel.contentItem, "folderPath"), "text", start + "/Picked/Notes")
        mouseClick(find(panel.contentItem, "acceptPanel"))
        tryVerify(() => !dialog.shown)
        compare(App.config.transcriptsFolderPath, start + "/Picked/Notes")
        verify(driver.isFolder(start + "/Picked/Notes"))
        App.config.transcriptsFolderPath = start
    }
}
