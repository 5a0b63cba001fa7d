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

    CardFrame {
        objectName: "authCard"
        anchors.centerIn: parent
        visible: !login.showsCodeCard

        BrandLogo { size: 52; anchors.horizontalCenter: parent.horizontalCenter }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Sign in to Quorvella")
            textFormat: Text.PlainText
            font: Brand.font(Brand.Title2, Font.Bold)
            color: Theme.ink
        }
        BrandTextField {
            objectName: "emailField"
            width: parent.width
            placeholderText: "Email"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: login.email
            onTextEdited: login.email = text
            onAccepted: login.submit()
        }
        BrandTextField {
            objectName: "passwordField"
            width: parent.width
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
            text: login.password
            onTextEdited: login.password = text
            onAccepted: login.submit()
        }
        Text {
            objectName: "errorLine"
            visible: login.error.length > 0
            width: parent.width
            text: login.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.live
        }
        AccentButton {
            objectName: "signInButton"
            width: parent.width
            text: qsTr("Sign in")
            busy: login.busy
            enabled: login.canSubmit
            onClicked: login.submit()
        }
        RowLayout {
            width: parent.width
            spacing: 8
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.line }
            Text { text: qsTr("or"); textFormat: Text.PlainText; font: Brand.font(Brand.Caption, Font.Normal); color: Theme.faint }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.line }
        }
        BorderedButton {
            objectName: "googleButton"
            width: parent.width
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
            width: parent.width
            spacing: 8
            Spinner {
                objectName: "browserSpinner"
                color: Theme.accent
            }
            Text {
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
            anchors.horizontalCenter: parent.horizontalCenter
            text: login.registrationLinkText
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.accent
            onClicked: login.openRegistration()
        }
    }

    CardFrame {
        objectName: "verifyCard"
        anchors.centerIn: parent
        visible: login.showsCodeCard

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "envelope.badge"
            size: 40
            color: Theme.accent
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Check your email")
            textFormat: Text.PlainText
            font: Brand.font(Brand.Title2, Font.Bold)
            color: Theme.ink
        }
        Text {
            objectName: "codePrompt"
            width: parent.width
            text: login.codePrompt
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.muted
        }
        BrandTextField {
            objectName: "codeField"
            width: parent.width
            placeholderText: qsTr("123456")
            horizontalAlignment: TextInput.AlignHCenter
            font.family: "monospace"
            font.pixelSize: 15
            text: login.code
            onTextEdited: login.code = text
            onAccepted: login.verify()
        }
        Text {
            objectName: "codeErrorLine"
            visible: login.error.length > 0
            width: parent.width
            text: login.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Brand.font(Brand.Caption, Font.Normal)
            color: Theme.live
        }
        AccentButton {
            objectName: "verifyButton"
            width: parent.width
            text: qsTr("Verify & continue")
            busy: login.busy
            enabled: login.canVerify
            onClicked: login.verify()
        }
        RowLayout {
            width: parent.width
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
