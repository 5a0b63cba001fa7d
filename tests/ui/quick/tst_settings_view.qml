import QtQuick
import QtTest
import Quorvella.UI
import Quorvella.Views

TestCase {
    id: testCase
    name: "SettingsView"
    when: windowShown
    // A test case is hidden by default; the views under test must be on screen to take clicks.
    visible: true
    width: 480
    height: 440

    Component {
        id: viewComponent
        SettingsView { width: 480; height: 440 }
    }

    // Scrolls the form to the item, then clicks it once the layouts have placed it.
    function click(item) {
        let root = item
        while (root.parent && root.objectName !== "settingsView")
            root = root.parent
        waitForItemPolished(root)
        const flick = findChild(root, "settingsScroll").contentItem
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        flick.contentY = Math.max(0, Math.min(top - 40, flick.contentHeight - flick.height))
        wait(0)
        mouseClick(item)
    }

    function find(root, name) {
        const item = findChild(root, name)
        verify(item !== null, "no " + name)
        return item
    }

    function init() {
        App.config.accuracyLevel = "accurate"
        App.config.linearApiKey = ""
        App.config.summarizerProvider = "none"
    }

    // The chosen accuracy reads white on the accent, the others ink on the surface; a failed
    // update check shows in the red of the other failures, not in the accent.
    function test_statesAreReadable() {
        const view = createTemporaryObject(viewComponent, testCase)
        const chosen = find(view, "accuracy_accurate")
        const other = find(view, "accuracy_fastest")
        compare(String(chosen.contentItem.color), "#ffffff")
        compare(String(chosen.background.color), String(Theme.accent))
        compare(String(other.contentItem.color), String(Theme.ink))
        compare(String(other.background.color), String(Theme.surface))

        find(view, "checkUpdatesButton").clicked()
        const status = find(view, "updateStatus")
        tryVerify(() => status.visible)
        verify(status.text.startsWith("Could not check for updates"), status.text)
        compare(String(status.color), String(Theme.live))
    }

    // The settings and the home window read the accessibility grant as one: a grant asked for
    // here, once the desktop has switched access on, shows in both.
    function test_accessibilityGrantIsTheApplications() {
        driver.setAccessibilityOn(false)
        driver.readApplicationGrant()
        tryVerify(() => !driver.applicationGrant())
        const view = createTemporaryObject(viewComponent, testCase)
        const status = find(view, "accessibilityStatus")
        const grant = find(view, "grantAccessibilityButton")
        tryCompare(status, "text", "Accessibility needed")
        verify(grant.visible)

        driver.setAccessibilityOn(true)
        click(grant)
        tryCompare(status, "text", "Accessibility granted")
        verify(!grant.visible)
        compare(driver.accessibilityAsks(), 1)
        verify(driver.applicationGrant())
    }

    // A grant the application read before the settings were built shows as granted; a switch
    // in the desktop's settings shows without a rebuild, and what the form shows changing does
    // not make it ask the bus again.
    function test_accessibilityGrantedShows() {
        driver.setAccessibilityOn(true)
        driver.readApplicationGrant()
        tryVerify(() => driver.applicationGrant())
        const view = createTemporaryObject(viewComponent, testCase)
        const status = find(view, "accessibilityStatus")
        const grant = find(view, "grantAccessibilityButton")
        compare(status.text, "Accessibility granted")
        verify(!grant.visible)

        driver.setAccessibilityOn(false)
        driver.announceAccessibilityChange()
        tryCompare(status, "text", "Accessibility needed")
        verify(grant.visible)
        const reads = driver.accessibilityReads()
        click(find(view, "accuracy_fastest"))
        App.config.summarizerProvider = "openai"
        wait(50)
        compare(driver.accessibilityReads(), reads)

        driver.setAccessibilityOn(true)
        driver.announceAccessibilityChange()
        tryCompare(status, "text", "Accessibility granted")
        verify(!grant.visible)
    }

    // The accuracy is one choice, shown from the stored level: after a click and a discard,
    // only the level stored again is chosen.
    function test_accuracyIsOneChoice() {
        const view = createTemporaryObject(viewComponent, testCase)
        click(find(view, "accuracy_fastest"))
        verify(find(view, "accuracy_fastest").checked)
        verify(!find(view, "accuracy_accurate").checked)
        App.config.discardEdits()
        compare(App.config.accuracyLevel, "accurate")
        verify(find(view, "accuracy_accurate").checked)
        verify(!find(view, "accuracy_fastest").checked)
    }

    function test_saveFollowsEdits() {
        const view = createTemporaryObject(viewComponent, testCase)
        const save = find(view, "saveButton")
        verify(!App.config.isDirty)
        verify(!save.enabled)

        click(find(view, "accuracy_fastest"))
        compare(App.config.accuracyLevel, "fastest")
        verify(save.enabled)
        verify(find(view, "accuracyHelp").text.startsWith("Quickest transcription"))

        mouseClick(save)
        verify(!App.config.isDirty)
        verify(!save.enabled)
        compare(find(view, "savedLabel").opacity > 0 || view.form.saved, true)
        tryCompare(view.form, "saved", false, 4000)
    }

    // A key the keyring refuses stays unsaved where the user can see it: the footer says
    // why, Save stays enabled and the field keeps the key, until a Save that works.
    function test_aKeyTheKeyringRefusesIsNotShownAsSaved() {
        const view = createTemporaryObject(viewComponent, testCase)
        const save = find(view, "saveButton")
        const problem = find(view, "saveProblem")
        const field = find(view, "linearKeyField").field
        verify(!problem.visible)
        driver.setKeyringFailing(true)
        click(field)
        keyClick(Qt.Key_K)
        mouseClick(save)
        verify(problem.visible)
        compare(problem.text, "Couldn't save the Linear API key in your keyring. Unlock the keyring, or start one, and save again.")
        verify(save.enabled)
        verify(!view.form.saved)
        compare(field.text, "k")

        driver.setKeyringFailing(false)
        mouseClick(save)
        verify(!problem.visible)
        verify(!save.enabled)
        compare(driver.keyringValue("linearApiKey"), "k")
    }

    // A tracker's token the keyring refuses is told as the named keys are: Save lights up,
    // says why and keeps the token in its field, until a Save that works stores it.
    function test_aTrackerTokenTheKeyringRefusesIsNotShownAsSaved() {
        const view = createTemporaryObject(viewComponent, testCase)
        const save = find(view, "saveButton")
        const problem = find(view, "saveProblem")
        const token = find(view, "trackerTokenField").field
        verify(!save.enabled)
        driver.setKeyringFailing(true)
        token.forceActiveFocus()
        keyClick(Qt.Key_A)
        tryVerify(() => save.enabled)
        mouseClick(save)
        tryVerify(() => problem.visible)
        compare(problem.text, "Couldn't save the Notion token in your keyring. Unlock the keyring, or start one, and save again.")
        verify(!find(view, "saveWaiting").visible)
        verify(save.enabled)
        verify(!view.form.saved)
        compare(token.text, "a")

        driver.setKeyringFailing(false)
        mouseClick(save)
        tryVerify(() => view.form.saved)
        verify(!problem.visible)
        verify(!find(view, "saveWaiting").visible)
        verify(!save.enabled)
        compare(driver.keyringValue("tok_notion"), "a")
    }

    // While the keyring's prompt holds a tracker token's write, Save says in the footer that it
    // waits, not "Saved"; once the keyring stores the token, "Saved" shows.
    function test_aSaveWaitsForTheKeyringInTheFooter() {
        const view = createTemporaryObject(viewComponent, testCase)
        const save = find(view, "saveButton")
        const waiting = find(view, "saveWaiting")
        const token = find(view, "trackerTokenField").field
        verify(!waiting.visible)
        driver.holdKeyringWrites(true)
        token.forceActiveFocus()
        keyClick(Qt.Key_B)
        App.config.jiraDomain = "waiting.example" // another edit lights Save
        verify(save.enabled)
        mouseClick(save)
        verify(waiting.visible)
        compare(waiting.text, "Waiting for your keyring to save the Notion token. Unlock it to finish saving.")
        verify(!view.form.saved)
        verify(!find(view, "savedLabel").visible)
        verify(!save.enabled)

        driver.holdKeyringWrites(false)
        tryVerify(() => view.form.saved)
        verify(!waiting.visible)
        verify(!find(view, "saveProblem").visible)
        verify(!save.enabled)
        compare(driver.keyringValue("tok_notion"), token.text)
        verify(token.text.includes("b"))

        // What the next tests start from.
        view.trackers.token = ""
        tryVerify(() => driver.keyringValue("tok_notion") === "")
        App.config.jiraDomain = ""
    }

    function test_apiKeyOnlyForACloudProvider() {
        const view = createTemporaryObject(viewComponent, testCase)
        const key = find(view, "summarizerKeyField")
        verify(!key.visible)
        App.config.summarizerProvider = "openai"
        verify(key.visible)
        compare(key.field.echoMode, TextInput.Password)
    }

    function test_linearTestNeedsAKey() {
        const view = createTemporaryObject(viewComponent, testCase)
        const test = find(view, "testLinearButton")
        verify(!test.enabled)
        const field = find(view, "linearKeyField").field
        field.forceActiveFocus()
        keyClick(Qt.Key_K)
        compare(App.config.linearApiKey, "k")
        verify(test.enabled)
        compare(field.echoMode, TextInput.Password)
    }

    function test_moreTrackersFollowThePicker() {
        const view = createTemporaryObject(viewComponent, testCase)
        const secondary = find(view, "trackerSecondaryField")
        verify(!secondary.visible)
        view.trackers.tracker = "trello"
        verify(secondary.visible)
        compare(find(view, "trackerTargetField").label, "List ID")
        compare(find(view, "trackerHelp").text,
                "Add your Trello credentials, then pick Trello as the tracker in the task queue and Push.")
        const token = find(view, "trackerTokenField").field
        token.forceActiveFocus()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(view.trackers.token, "ab")
        verify(!App.config.isDirty)
    }

    // Each picker shows what is stored from its first showing on, and follows later changes.
    function test_pickersShowTheStoredValues() {
        App.config.userLanguage = "de"
        App.config.summarizerProvider = "anthropic"
        const view = createTemporaryObject(viewComponent, testCase)
        const language = find(view, "languagePicker")
        const provider = find(view, "providerPicker")
        const tracker = find(view, "trackerPicker")
        compare(language.contentItem.text, "German")
        compare(provider.contentItem.text, "Anthropic Claude")
        compare(tracker.contentItem.text, "Notion")

        App.config.userLanguage = "lv"
        compare(language.contentItem.text, "Latvian")
        view.trackers.tracker = "trello"
        compare(tracker.contentItem.text, "Trello")
        provider.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(App.config.summarizerProvider, "openai")
        compare(provider.contentItem.text, "OpenAI")
        App.config.userLanguage = "auto"
    }

    function test_showTourStartsTheTour() {
        const view = createTemporaryObject(viewComponent, testCase)
        App.tour.skip()
        click(find(view, "showTourButton"))
        compare(App.tour.stage, TourController.Touring)
        compare(App.tour.index, 0)
        App.tour.skip()
    }

    // "Choose…" opens the folder panel in the folder chosen so far, named as the form names
    // it; "Use folder" and "Choose" take the folder the panel shows, with nothing selected, and
    // a folder made there. The panel needs the folder list's own QML module at run time, which
    // a missing package leaves out without any error at build time.
    function test_theFolderPanelTakesItsFolderOrANewOne_data() {
        return [
            { tag: "workspace", row: "workspaceRow", dialog: "workspaceDialog", accept: "Use folder",
              path: view => view.form.workspaceFolderPath, newFolder: "" },
            { tag: "transcripts", row: "transcriptsRow", dialog: "transcriptsDialog", accept: "Choose",
              path: () => App.config.transcriptsFolderPath, newFolder: "Made here" },
        ]
    }
    function test_theFolderPanelTakesItsFolderOrANewOne(data) {
        const view = createTemporaryObject(viewComponent, testCase)
        const dialog = find(view, data.dialog)
        const start = data.path(view)
        verify(!dialog.shown)
        click(find(find(view, data.row), "chooseButton"))
        const panel = find(dialog, data.dialog + "Panel")
        tryVerify(() => panel.opened, 5000, "the folder panel did not open")
        const content = panel.contentItem
        compare(find(content, "folderPath").text, start)
        const accept = find(content, "acceptPanel")
        compare(accept.text, data.accept)
        verify(accept.enabled)
        let expected = start
        if (data.newFolder.length > 0) {
            mouseClick(find(content, "newFolderButton"))
            const name = find(content, "newFolderName")
            tryVerify(() => name.visible && name.activeFocus)
            name.text = data.newFolder
            mouseClick(find(content, "createFolderButton"))
            expected = start + "/" + data.newFolder
            tryCompare(find(content, "folderPath"), "text", expected)
            verify(driver.isFolder(expected))
        }
        mouseClick(accept)
        tryVerify(() => !dialog.shown)
        compare(data.path(view), expected)
        App.config.transcriptsFolderPath = start
    }

    // Its current row stays readable: ink on the light grey of selected rows.
    function test_theCurrentRowIsReadable() {
        const view = createTemporaryObject(viewComponent, testCase)
        const dialog = find(view, "transcriptsDialog")
        const start = App.config.transcriptsFolderPath
        verify(driver.makeFolder(start + "/Row"))
        click(find(find(view, "transcriptsRow"), "chooseButton"))
        const panel = find(dialog, "transcriptsDialogPanel")
        tryVerify(() => panel.opened)
        let row = null
        tryVerify(() => (row = findChild(panel.contentItem, "entry:Row")) !== null && row.width > 0)
        mouseClick(row)
        tryVerify(() => row.highlighted)
        waitForRendering(row)
        // The row's pixels, read from the whole window: the panel lies on the window's overlay.
        const image = grabImage(testCase)
        const at = row.mapToItem(testCase, 0, 0)
        const ink = (p) => p.r < 0.2 && p.g < 0.2 && p.b < 0.2
        let inkPixels = 0
        for (let x = at.x; x < at.x + row.width; ++x)
            for (let y = at.y; y < at.y + row.height; ++y)
                if (ink(image.pixel(x, y)))
                    ++inkPixels
        verify(inkPixels > 10, "the row's name is not drawn in ink")
        const back = image.pixel(at.x + row.width - 4, at.y + row.height / 2)
        verify(Math.abs(back.r - Theme.sunk.r) < 0.02 && Math.abs(back.b - Theme.sunk.b) < 0.02, "row fill " + back)
        mouseClick(find(panel.contentItem, "cancelPanel"))
        tryVerify(() => !dialog.shown)
        compare(App.config.transcriptsFolderPath, start)
    }
}
