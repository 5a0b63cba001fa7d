import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Quorvella.UI
import Quorvella.Views

// The panel that chooses a folder, or with `saving` the file to save as: the desktop's own
// dialog where the desktop draws one, else ours. Ours opens in `currentFolder`, accepts the
// folder it shows (or the one selected in it), makes new folders, and before a save replaces
// a file it asks. `accepted` carries the chosen folder, or the file to write.
Item {
    id: panel
    property string title
    property string acceptLabel
    property url currentFolder
    property bool saving: false
    property string fileName
    property var nameFilters: []
    property string defaultSuffix
    // Whether a panel, ours or the desktop's, is open.
    readonly property bool shown: own.visible || question.visible || nativeOpen
    property bool nativeOpen: false
    // The desktop's panel is a window of its own: the keyboard goes back to what opened it.
    property Item nativeOpener: null
    function nativeClosed() {
        nativeOpen = false
        if (nativeOpener && nativeOpener.visible && nativeOpener.enabled)
            nativeOpener.forceActiveFocus()
    }

    signal accepted(url chosen)

    function open() {
        if (browser.desktopDialogs()) {
            nativeOpener = panel.Window.activeFocusItem
            const dialog = (saving ? nativeSave : nativeFolder).createObject(panel)
            dialog.open()
            nativeOpen = true
            return
        }
        browser.folder = currentFolder
        nameField.text = fileName
        own.picked = -1
        newFolderRow.visible = false
        own.open()
    }
    function reject() {
        question.close()
        own.close()
    }

    visible: false

    FilePanelModel { id: browser; objectName: "browser" }

    Component {
        id: nativeFolder
        FolderDialog {
            title: panel.title
            acceptLabel: panel.acceptLabel
            currentFolder: panel.currentFolder
            onAccepted: panel.accepted(selectedFolder)
            onVisibleChanged: if (!visible) { panel.nativeClosed(); destroy() }
        }
    }
    Component {
        id: nativeSave
        FileDialog {
            title: panel.title
            acceptLabel: panel.acceptLabel
            fileMode: FileDialog.SaveFile
            nameFilters: panel.nameFilters
            defaultSuffix: panel.defaultSuffix
            currentFolder: panel.currentFolder
            selectedFile: browser.fileNamed(panel.currentFolder, panel.fileName)
            onAccepted: panel.accepted(selectedFile)
            onVisibleChanged: if (!visible) { panel.nativeClosed(); destroy() }
        }
    }

    Popup {
        id: own
        objectName: panel.objectName + "Panel"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 24)
        height: Math.min(440, parent.height - 24)
        modal: true
        focus: true
        padding: 16
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { color: Theme.paper; radius: 12; border.color: Theme.line }
        // A save starts in the name field, so Return saves the name offered.
        onOpened: if (panel.saving) nameField.forceActiveFocus()
        PopupFocus { popup: own }

        // The row the user selected; -1 for none, and again whenever another folder is shown.
        property int picked: -1

        Connections {
            target: browser
            function onFolderChanged() { own.picked = -1 }
        }

        function accept() {
            if (!panel.saving) {
                const selected = own.picked >= 0 ? folders.get(own.picked, "fileUrl") : browser.folder
                own.close()
                panel.accepted(selected)
                return
            }
            const file = browser.fileNamed(browser.folder, nameField.text, panel.defaultSuffix)
            if (file.toString() === "")
                return
            if (browser.exists(file)) {
                question.file = file
                question.open()
                return
            }
            own.close()
            panel.accepted(file)
        }

        contentItem: ColumnLayout {
            spacing: 10

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: panel.title.length > 0
                Layout.fillWidth: true
                text: panel.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Brand.font(Brand.Headline, Font.DemiBold)
                color: Theme.ink
            }
            RowLayout {
                visible: panel.saving
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: qsTr("Save as:")
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Callout, Font.Normal)
                    color: Theme.ink
                }
                BrandTextField {
                    id: nameField
                    objectName: "fileNameField"
                    accessibleName: qsTr("Save as:")
                    Layout.fillWidth: true
                    onAccepted: own.accept()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                BrandButton {
                    objectName: "upButton"
                    Accessible.name: tooltip
                    symbol: "chevron.left"
                    tooltip: qsTr("Enclosing folder")
                    enabled: browser.canGoUp
                    onClicked: browser.goUp()
                }
                Text {
                    objectName: "folderPath"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: browser.folderPath
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.family: "monospace"
                    font.pixelSize: Brand.font(Brand.Caption).pixelSize
                    color: Theme.muted
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 8
                color: Theme.surface
                border.color: Theme.line
                clip: true

                ListView {
                    objectName: "folderList"
                    anchors.fill: parent
                    anchors.margins: 1
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    model: FolderListModel {
                        id: folders
                        folder: browser.folder
                        showFiles: panel.saving
                        showDirsFirst: true
                        showDotAndDotDot: false
                        sortCaseSensitive: false
                    }
                    delegate: ItemDelegate {
                        id: row
                        required property int index
                        required property string fileName
                        required property url fileUrl
                        required property bool fileIsDir
                        objectName: "entry:" + fileName
                        // The name a reader gives the row; the row draws its own.
                        text: fileName
                        // Qt Quick 6.4 leaves a row's press action unanswered (see PressableButton).
                        Accessible.onPressAction: clicked()
                        width: ListView.view.width
                        height: 30
                        highlighted: row.index === own.picked
                        // The current row on the sunk grey with its text in ink, readable
                        // whatever the palette's highlight colours are.
                        background: Rectangle {
                            color: row.highlighted ? Theme.sunk
                                 : row.hovered ? Qt.rgba(Theme.sunk.r, Theme.sunk.g, Theme.sunk.b, 0.6) : "transparent"
                            Rectangle {
                                visible: row.highlighted
                                width: 3
                                height: parent.height
                                color: Theme.accent
                            }
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            Icon {
                                symbol: row.fileIsDir ? "folder.fill" : "doc"
                                size: 15
                                color: row.fileIsDir ? Theme.accent : Theme.faint
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.fileName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Brand.font(Brand.Callout, row.highlighted ? Font.DemiBold : Font.Normal)
                                color: row.fileIsDir ? Theme.ink : Theme.muted
                            }
                        }
                        onClicked: {
                            if (row.fileIsDir) {
                                own.picked = row.index
                            } else {
                                own.picked = -1
                                nameField.text = row.fileName
                            }
                        }
                        onDoubleClicked: if (row.fileIsDir) browser.folder = row.fileUrl
                    }
                }
            }
            RowLayout {
                id: newFolderRow
                visible: false
                Layout.fillWidth: true
                spacing: 8
                BrandTextField {
                    id: newFolderName
                    objectName: "newFolderName"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Folder name")
                    onAccepted: createButton.clicked()
                }
                BrandButton {
                    id: createButton
                    objectName: "createFolderButton"
                    text: qsTr("Create")
                    enabled: newFolderName.text.trim().length > 0
                    onClicked: {
                        if (browser.createFolder(newFolderName.text))
                            newFolderRow.visible = false
                    }
                }
            }
            Text {
                objectName: "panelProblem"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: browser.problem.length > 0
                Layout.fillWidth: true
                text: browser.problem
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Brand.font(Brand.Caption, Font.Normal)
                color: Theme.live
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                BrandButton {
                    objectName: "newFolderButton"
                    text: qsTr("New Folder")
                    onClicked: {
                        newFolderName.text = ""
                        newFolderRow.visible = true
                        newFolderName.forceActiveFocus()
                    }
                }
                Item { Layout.fillWidth: true }
                BrandButton {
                    objectName: "cancelPanel"
                    text: qsTr("Cancel")
                    onClicked: own.close()
                }
                BrandButton {
                    objectName: "acceptPanel"
                    prominent: true
                    text: panel.acceptLabel
                    enabled: !panel.saving || nameField.text.trim().length > 0
                    onClicked: own.accept()
                }
            }
        }
    }

    // Before a save replaces a file.
    Dialog {
        id: question
        objectName: panel.objectName + "Replace"
        property url file
        parent: Overlay.overlay
        anchors.centerIn: parent
        contentWidth: 320
        modal: true
        title: browser.replaceQuestion(file)
        // However the question is answered, with a click or a key, the keyboard goes back to the
        // name field while the panel stays open.
        PopupFocus { popup: question; returnTo: nameField }
        Label {
            text: qsTr("A file with the same name already exists. Replacing it will overwrite its current contents.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            width: 320
        }
        footer: DialogButtonRow {
            BrandButton {
                objectName: "cancelReplace"
                implicitHeight: 30
                text: qsTr("Cancel")
                onClicked: question.close()
            }
            BrandButton {
                objectName: "confirmReplace"
                destructive: true
                implicitHeight: 30
                text: qsTr("Replace")
                onClicked: {
                    question.close()
                    own.close()
                    panel.accepted(question.file)
                }
            }
        }
    }
}
