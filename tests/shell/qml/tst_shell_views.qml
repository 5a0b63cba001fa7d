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
