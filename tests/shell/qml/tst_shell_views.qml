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

    TestCase {
        name: "ShellViews"
        when: windowShown
        visible: true

        function loadRoot() {
            const root = createTemporaryObject(rootComponent, host)
            while (fakeAccount.waiting() > 0) // the gate's restore, and anything left over
                fakeAccount.finish()
            return root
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
                verify(spinner.visible && spinner.running)
                verify(spinner.contentItem.width >= 12, "a spinner of " + spinner.contentItem.width + " pixels")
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
            mouseClick(findChild(root, "navRowMeetings"))
            tryVerify(() => findChild(root, "meetingsView") !== null)
            compare(content.shell.selection, HomeWindowModel.Meetings)
            mouseClick(findChild(root, "navRowHome"))
            tryVerify(() => findChild(root, "recordSection") !== null)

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
            App.tour.skip()
            tryVerify(() => findChild(root, "coachOverlay") === null)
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
