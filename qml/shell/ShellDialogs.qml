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
        objectName: "errorAlert"
        width: implicitContentWidth + leftPadding + rightPadding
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
    }

    Dialog {
        id: updateAlert
        objectName: "updateAlert"
        // As wide as the message: the button row takes the dialog's width, so the dialog must not
        // take the row's.
        width: implicitContentWidth + leftPadding + rightPadding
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
        footer: DialogButtonBox {
            Button { objectName: "updateLater"; text: qsTr("Later"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "updateNow"; text: qsTr("Update"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: if (dialogs.vm) dialogs.vm.openUpdate()
        // "Later", Escape or any other way of closing postpones a still offered update.
        onClosed: if (dialogs.vm && dialogs.availableUpdate) dialogs.vm.postponeUpdate()
    }

    Dialog {
        id: unsavedDialog
        objectName: "unsavedSettingsDialog"
        // As wide as the message: the button row takes the dialog's width, so the dialog must not
        // take the row's.
        width: implicitContentWidth + leftPadding + rightPadding
        title: qsTr("You have unsaved settings")
        anchors.centerIn: parent
        modal: true
        visible: dialogs.shell.pendingLeave !== undefined && dialogs.shell.pendingLeave !== null
        Label { text: qsTr("Do you want to save your changes before leaving Settings?"); textFormat: Text.PlainText; wrapMode: Text.Wrap; width: 320 }
        footer: DialogButtonBox {
            Button { objectName: "saveChanges"; text: qsTr("Save changes"); onClicked: dialogs.shell.saveAndLeave() }
            Button { objectName: "discardChanges"; text: qsTr("Discard changes"); onClicked: dialogs.shell.discardAndLeave() }
            Button { objectName: "keepEditing"; text: qsTr("Keep editing"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onClosed: dialogs.shell.keepEditing()
    }
}
