import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// What a main window shows while nobody is signed in: the sign-in card or, while a code is
// awaited, the code card. The view model runs every action and holds every rule.
Rectangle {
    id: view
    objectName: "loginView"
    color: Theme.paper

    LoginViewModel {
        id: login
        app: App
    }

    // The card opens ready for the e-mail address.
    Component.onCompleted: emailField.forceActiveFocus()

    // Return is the card's default action wherever the focus is ("Sign in", or "Verify &
    // continue" on the code card); each does nothing while its button is disabled.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: login.showsCodeCard ? login.verify() : login.submit()
    }

    // The sign-in and code cards: 360 wide, padded 28, rounded 18, over a soft shadow.
    component SignInCard: Card {
        width: 360
        padding: 28
        spacing: 14
        radius: 18
        shadowOpacity: 0.06
        shadowBlur: 20
        shadowOffset: 8
    }

    // A button disabled while the sign-in runs gives the keyboard to the control before it.
    FocusKeeper { area: view }

    SignInCard {
        objectName: "authCard"
        anchors.centerIn: parent
        visible: !login.showsCodeCard

        BrandLogo { size: 52; Layout.alignment: Qt.AlignHCenter }
        Text {
            objectName: "signInHeading"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Sign in to Quorvella")
            textFormat: Text.PlainText
            font: Brand.font(Brand.Title2, Font.Bold)
            color: Theme.ink
        }
        BrandTextField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            placeholderText: "Email"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: login.email
            onTextEdited: login.email = text
        }
        BrandTextField {
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
            text: login.password
            onTextEdited: login.password = text
        }
        Text {
            objectName: "errorLine"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: login.error.length > 0
            Layout.fillWidth: true
            text: login.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.live
        }
        BrandButton {
            objectName: "signInButton"
            prominent: true
            large: true
            Layout.fillWidth: true
            text: qsTr("Sign in")
            busy: login.busy
            enabled: login.canSubmit
            onClicked: login.submit()
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.line }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("or"); textFormat: Text.PlainText; font: Brand.font(Brand.Caption, Font.Normal); color: Theme.faint }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.line }
        }
        BrandButton {
            objectName: "googleButton"
            large: true
            Layout.fillWidth: true
            text: qsTr("Continue with Google")
            symbol: "google"
            symbolColor: "#4285F4"
            enabled: login.canUseBrowser
            onClicked: login.signInWithBrowser()
        }
        // On Linux no sheet shows the browser sign-in: the browser may be closed or the page
        // left, so waiting for it can be stopped here.
        RowLayout {
            objectName: "browserWait"
            visible: login.waitsForBrowser
            Layout.fillWidth: true
            spacing: 8
            Spinner {
                objectName: "browserSpinner"
                color: Theme.accent
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: qsTr("Waiting for the browser…")
                textFormat: Text.PlainText
                font: Brand.font(Brand.Caption, Font.Normal)
                color: Theme.muted
                elide: Text.ElideRight
            }
            PressableButton {
                objectName: "stopWaitingButton"
                text: qsTr("Stop waiting")
                font: Brand.font(Brand.Caption, Font.Normal)
                color: Theme.accent
                onClicked: login.stopWaitingForBrowser()
            }
        }
        PressableButton {
            objectName: "registerLink"
            Layout.alignment: Qt.AlignHCenter
            text: login.registrationLinkText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.accent
            onClicked: login.openRegistration()
        }
    }

    SignInCard {
        objectName: "verifyCard"
        anchors.centerIn: parent
        visible: login.showsCodeCard

        Icon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "envelope.badge"
            size: 40
            color: Theme.accent
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Check your email")
            textFormat: Text.PlainText
            font: Brand.font(Brand.Title2, Font.Bold)
            color: Theme.ink
        }
        Text {
            objectName: "codePrompt"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: login.codePrompt
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.muted
        }
        BrandTextField {
            objectName: "codeField"
            Layout.fillWidth: true
            placeholderText: qsTr("123456")
            Accessible.name: qsTr("Verification code")
            horizontalAlignment: TextInput.AlignHCenter
            font.family: "monospace"
            font.pixelSize: 15
            text: login.code
            onTextEdited: login.code = text
        }
        Text {
            objectName: "codeErrorLine"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: login.error.length > 0
            Layout.fillWidth: true
            text: login.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.live
        }
        BrandButton {
            objectName: "verifyButton"
            prominent: true
            large: true
            Layout.fillWidth: true
            text: qsTr("Verify & continue")
            busy: login.busy
            enabled: login.canVerify
            onClicked: login.verify()
        }
        RowLayout {
            Layout.fillWidth: true
            PressableButton {
                objectName: "resendButton"
                text: qsTr("Resend code")
                font: Brand.font(Brand.Caption, Font.Normal)
                color: Theme.accent
                onClicked: login.resend()
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "backButton"
                text: qsTr("Back")
                font: Brand.font(Brand.Caption, Font.Normal)
                color: Theme.faint
                onClicked: login.back()
            }
        }
    }
}
