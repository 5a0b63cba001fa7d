import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The home window's alerts: the coordinator's error, the update offer and the
// unsaved-settings question when leaving Settings.
Item {
    id: dialogs
    required property HomeWindowModel shell
    required property var vm
    anchors.fill: parent

    readonly property var errorMessage: vm ? vm.errorMessage : null
    readonly property var availableUpdate: vm ? vm.availableUpdate : null

    Dialog {
        id: errorAlert
        PopupFocus { popup: errorAlert }
        objectName: "errorAlert"
        // As wide as the wrapped message (its unwrapped width could exceed the window).
        contentWidth: 320
        title: qsTr("Something went wrong")
        anchors.centerIn: parent
        modal: true
        visible: dialogs.errorMessage !== null && dialogs.errorMessage !== undefined
        standardButtons: Dialog.Ok
        Label {
            text: dialogs.errorMessage ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: 320
        }
        // However it closes, the message is cleared.
        onClosed: if (dialogs.vm) dialogs.vm.clearError()
        // Return answers OK. A shortcut only acts for the topmost modal dialog.
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: errorAlert.opened
            onActivated: errorAlert.close()
        }
    }

    Dialog {
        id: updateAlert
        PopupFocus { popup: updateAlert }
        objectName: "updateAlert"
        contentWidth: 360
        title: dialogs.shell.updateTitle(dialogs.availableUpdate)
        anchors.centerIn: parent
        modal: true
        visible: dialogs.availableUpdate !== null && dialogs.availableUpdate !== undefined
        // The title holds the feed's version: plain text, as the message below it.
        header: Label {
            objectName: "updateTitle"
            text: updateAlert.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.bold: true
            padding: 12
        }
        Label {
            text: dialogs.shell.updateMessage(dialogs.availableUpdate, Qt.application.version)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: 360
        }
        // "Update" first and drawn as the default action (Return), then "Later".
        footer: DialogButtonRow {
            BrandButton {
                objectName: "updateNow"
                prominent: true
                implicitHeight: 30
                text: qsTr("Update")
                onClicked: updateAlert.accept()
            }
            BrandButton {
                objectName: "updateLater"
                implicitHeight: 30
                text: qsTr("Later")
                onClicked: updateAlert.reject()
            }
        }
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: updateAlert.opened
            onActivated: updateAlert.accept()
        }
        onAccepted: if (dialogs.vm) dialogs.vm.openUpdate()
        // "Later", Escape or any other way of closing postpones a still offered update.
        onClosed: if (dialogs.vm && dialogs.availableUpdate) dialogs.vm.postponeUpdate()
    }

    Dialog {
        id: unsavedDialog
        PopupFocus { popup: unsavedDialog }
        objectName: "unsavedSettingsDialog"
        contentWidth: 320
        title: qsTr("You have unsaved settings")
        anchors.centerIn: parent
        modal: true
        visible: dialogs.shell.pendingLeave !== undefined && dialogs.shell.pendingLeave !== null
        Label { text: qsTr("Do you want to save your changes before leaving Settings?"); textFormat: Text.PlainText; wrapMode: Text.Wrap; width: 320 }
        footer: DialogButtonRow {
            BrandButton { objectName: "saveChanges"; implicitHeight: 30; text: qsTr("Save changes"); onClicked: dialogs.shell.saveAndLeave() }
            BrandButton { objectName: "discardChanges"; implicitHeight: 30; destructive: true; text: qsTr("Discard changes"); onClicked: dialogs.shell.discardAndLeave() }
            BrandButton { objectName: "keepEditing"; implicitHeight: 30; text: qsTr("Keep editing"); onClicked: unsavedDialog.close() }
        }
        onClosed: dialogs.shell.keepEditing()
    }
}
