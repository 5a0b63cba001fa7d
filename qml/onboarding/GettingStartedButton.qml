import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// The titlebar's getting-started checklist: the count of the four first things done, and
// a popover that ticks them off.
BrandButton {
    id: button
    objectName: "gettingStartedButton"
    large: true
    readonly property GettingStartedChecklist checklist: checklistModel

    GettingStartedChecklist { id: checklistModel; app: App }

    text: checklistModel.buttonText
    symbol: checklistModel.buttonSymbol
    textColor: Theme.accent
    font: Brand.font(Brand.Callout, Font.Medium)
    onClicked: checklistModel.toggle()

    Popup {
        id: popover
        objectName: "gettingStartedPopover"
        y: button.height + 6
        x: button.width - width
        width: 290
        padding: 16
        visible: checklistModel.open
        // Takes the keyboard when it opens, so Escape closes it and Tab walks its items.
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: checklistModel.open = false
        background: Rectangle { radius: 12; color: Theme.surface; border.color: Theme.line }
        PopupFocus { popup: popover }

        contentItem: ColumnLayout {
            spacing: 12
            Text {
                objectName: "checklistTitle"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: checklistModel.title
                textFormat: Text.PlainText
                font: Brand.font(Brand.Headline, Font.DemiBold)
                color: Theme.ink
            }
            ChecklistRow { objectName: "guideRow"; title: qsTr("Take the quick guide"); done: checklistModel.didGuide; onActivated: checklistModel.takeGuide() }
            ChecklistRow { objectName: "transcriptRow"; title: qsTr("Transcribe your first meeting"); done: checklistModel.didTranscript; onActivated: checklistModel.open = false }
            ChecklistRow { objectName: "exploreRow"; title: qsTr("Explore the app"); done: checklistModel.didExplore; onActivated: checklistModel.open = false }
            ChecklistRow { objectName: "inviteRow"; title: qsTr("Invite a friend"); done: checklistModel.didInvite; onActivated: checklistModel.invite() }
        }
    }

    // One item: the whole row, blank space included, runs its action; so do Space and Return
    // when it has the keyboard.
    component ChecklistRow: PressableButton {
        id: row
        property string title
        property bool done
        signal activated()
        Layout.fillWidth: true
        pressScale: 1
        text: title
        Accessible.checkable: true
        Accessible.checked: done
        Keys.onReturnPressed: activated()
        Keys.onEnterPressed: activated()
        onClicked: activated()
        contentItem: RowLayout {
            spacing: 10
            Icon { symbol: row.done ? "checkmark.circle.fill" : "circle"; color: row.done ? Theme.accent : Theme.faint; size: 16 }
            Text {
                objectName: "rowTitle"
                text: row.title
                textFormat: Text.PlainText
                font.family: Brand.font(Brand.Callout, Font.Normal).family
                font.pixelSize: Brand.font(Brand.Callout, Font.Normal).pixelSize
                font.strikeout: row.done
                color: row.done ? Theme.muted : Theme.ink
            }
            Item { Layout.fillWidth: true }
        }
    }
}
