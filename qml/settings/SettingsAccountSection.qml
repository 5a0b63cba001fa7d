import QtQuick
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// Who is signed in, and "Sign out".
SettingsSection {
    id: section
    required property SettingsForm form

    title: qsTr("Account")
    Text {
        objectName: "notSignedIn"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: !section.form.signedIn
        text: qsTr("Not signed in.")
        textFormat: Text.PlainText
        color: Theme.muted
        font: Brand.font(Brand.Body, Font.Normal)
    }
    RowLayout {
        visible: section.form.signedIn
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Signed in as"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
        Item { Layout.fillWidth: true }
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; objectName: "signedInAs"; text: section.form.signedInAs; textFormat: Text.PlainText; color: Theme.muted; font: Brand.font(Brand.Body, Font.Normal) }
    }
    RowLayout {
        visible: section.form.signedIn
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Email"); textFormat: Text.PlainText; font: Brand.font(Brand.Body, Font.Normal); color: Theme.ink }
        Item { Layout.fillWidth: true }
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; objectName: "accountEmail"; text: section.form.accountEmail; textFormat: Text.PlainText; color: Theme.muted; font: Brand.font(Brand.Body, Font.Normal) }
    }
    BrandButton {
        implicitHeight: 28
        objectName: "signOutButton"
        visible: section.form.signedIn
        text: qsTr("Sign out")
        symbol: "xmark.circle.fill"
        destructive: true
        onClicked: section.form.signOut()
    }
}
