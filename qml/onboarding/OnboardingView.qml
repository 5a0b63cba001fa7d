import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quorvella.UI
import Quorvella.Views

// First-run setup: a card of six steps over the dimmed window. It never closes itself:
// `finished` reports the end (true when the user wants the tour) and the host closes it.
Item {
    id: view
    objectName: "onboardingView"
    signal finished(bool wantsTour)

    readonly property SetupFlow flow: setupFlow
    readonly property int step: setupFlow.step

    SetupFlow {
        id: setupFlow
        app: App
        onFinished: (wantsTour) => view.finished(wantsTour)
    }
    // The card's keys (Return for the primary button) need the focus, which the loader that
    // shows the card does not hand on by itself.
    Component.onCompleted: {
        setupFlow.start()
        forceActiveFocus()
    }
    Component.onDestruction: setupFlow.stop()

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTr("Choose where Quorvella saves meeting transcripts")
        acceptLabel: qsTr("Choose")
        onAccepted: setupFlow.chooseTranscriptsFolder(selectedFolder)
    }

    // The backdrop takes every click and does nothing with it.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (wheel) => wheel.accepted = true }
    }

    Keys.onReturnPressed: primary()
    Keys.onEnterPressed: primary()
    focus: true

    function primary() {
        if (setupFlow.step === SetupFlow.Done)
            setupFlow.finish(true)
        else
            setupFlow.advance(1)
    }

    Rectangle {
        id: card
        objectName: "setupCard"
        anchors.centerIn: parent
        width: 500
        height: column.implicitHeight
        radius: 18
        color: Theme.surface
        border.color: Theme.line
        border.width: 1

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            // Progress: one capsule per step, and "Skip setup".
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                spacing: 8
                Repeater {
                    model: setupFlow.stepCount
                    delegate: Rectangle {
                        required property int index
                        objectName: "capsule" + index
                        implicitWidth: index === setupFlow.step ? 22 : 8
                        implicitHeight: 5
                        radius: 2.5
                        color: index <= setupFlow.step ? Theme.accent : Theme.line
                        Behavior on implicitWidth { NumberAnimation { duration: Motion.reduceMotion ? 0 : 200; easing.type: Easing.InOutQuad } }
                        Behavior on color { ColorAnimation { duration: Motion.reduceMotion ? 0 : 200 } }
                    }
                }
                Item { Layout.fillWidth: true }
                PressableButton {
                    objectName: "skipSetupButton"
                    visible: setupFlow.step !== SetupFlow.Done
                    contentItem: Text { text: qsTr("Skip setup"); textFormat: Text.PlainText; font: Brand.font(Brand.Caption, Font.Normal); color: Theme.faint }
                    onClicked: setupFlow.finish(false)
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }

            // 300 high, or as high as a step needs that holds more (the four checks).
            Item {
                Layout.fillWidth: true
                implicitHeight: Math.max(300, stepLoader.item ? stepLoader.item.implicitHeight + 44 : 0)

                Loader {
                    id: stepLoader
                    anchors.fill: parent
                    anchors.margins: 22
                    sourceComponent: [welcomeStep, checksStep, languageStep, folderStep, modelStep, doneStep][setupFlow.step]
                }
            }

            Rectangle { objectName: "controlsDivider"; Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }

            // Controls: Back, and Get started / Continue.
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                implicitHeight: 36
                BorderedButton {
                    objectName: "backButton"
                    visible: setupFlow.step !== SetupFlow.Welcome && setupFlow.step !== SetupFlow.Done
                    text: qsTr("Back")
                    onClicked: setupFlow.advance(-1)
                }
                Item { Layout.fillWidth: true; implicitHeight: 36 }
                AccentButton {
                    objectName: "continueButton"
                    visible: setupFlow.step !== SetupFlow.Done
                    text: setupFlow.step === SetupFlow.Welcome ? qsTr("Get started") : qsTr("Continue")
                    onClicked: setupFlow.advance(1)
                }
            }
        }
    }

    component StepHeader: ColumnLayout {
        property string title
        property string subtitle
        Layout.fillWidth: true
        spacing: 6
        Text { text: parent.title; textFormat: Text.PlainText; font: Brand.font(Brand.Title2, Font.Bold); color: Theme.ink }
        Text {
            Layout.fillWidth: true
            text: parent.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Brand.font(Brand.Callout, Font.Normal)
            color: Theme.muted
        }
    }

    component Bullet: RowLayout {
        property string symbol
        property string text
        Layout.fillWidth: true
        spacing: 10
        Icon { symbol: parent.symbol; color: Theme.accent; size: 16; Layout.preferredWidth: 20; Layout.alignment: Qt.AlignTop }
        Text { textFormat: Text.PlainText; Layout.fillWidth: true; text: parent.text; wrapMode: Text.WordWrap; font: Brand.font(Brand.Callout, Font.Normal); color: Theme.ink }
    }

    Component {
        id: welcomeStep
        ColumnLayout {
            objectName: "welcomeStep"
            spacing: 16
            RowLayout {
                spacing: 12
                BrandLogo { Layout.preferredWidth: 44; Layout.preferredHeight: 44 }
                Text { text: qsTr("Welcome to Quorvella"); textFormat: Text.PlainText; font: Brand.font(Brand.LargeTitle, Font.Bold); color: Theme.ink }
            }
            ColumnLayout {
                Layout.topMargin: 4
                spacing: 10
                Bullet { symbol: "waveform"; text: qsTr("Records your meetings — no bot ever joins the call.") }
                Bullet { symbol: "lock.shield"; text: qsTr("Transcribes 100% on your computer. Nothing is uploaded.") }
                Bullet { symbol: "checklist"; text: qsTr("Turns the conversation into tickets for Linear, Jira, or GitHub.") }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: checksStep
        ColumnLayout {
            objectName: "checksStep"
            spacing: 10
            StepHeader {
                title: qsTr("Four quick checks")
                subtitle: qsTr("Quorvella captures both sides of the call. These come from your desktop's sound, accessibility and notification services.")
            }
            Repeater {
                model: setupFlow.checks
                delegate: Rectangle {
                    required property string id
                    required property string title
                    required property string subtitle
                    required property string hint
                    required property bool granted
                    required property bool canGrant
                    objectName: "check_" + id
                    Layout.fillWidth: true
                    implicitHeight: row.implicitHeight + 12
                    radius: 10
                    color: Theme.sunk
                    border.color: Theme.line
                    RowLayout {
                        id: row
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                        spacing: 10
                        Icon {
                            symbol: granted ? "checkmark.circle.fill" : "circle.dashed"
                            color: granted ? Theme.accent : Theme.faint
                            size: 17
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            Text { text: title; textFormat: Text.PlainText; font: Brand.font(Brand.Headline, Font.DemiBold); color: Theme.ink }
                            Text {
                                Layout.fillWidth: true
                                text: granted ? subtitle : hint
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font: Brand.font(Brand.Caption2, Font.Normal)
                                color: Theme.muted
                            }
                        }
                        Text {
                            objectName: "granted"
                            visible: granted
                            text: qsTr("Granted")
                            textFormat: Text.PlainText
                            font: Brand.font(Brand.Caption, Font.Bold)
                            color: Theme.accent
                        }
                        BorderedButton {
                            objectName: "grantButton"
                            visible: !granted && canGrant
                            controlHeight: 26
                            text: qsTr("Grant")
                            onClicked: setupFlow.grant(id)
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: languageStep
        ColumnLayout {
            objectName: "languageStep"
            spacing: 16
            StepHeader {
                title: qsTr("What language do you speak?")
                subtitle: qsTr("Your own mic (the “You” track) is forced to this, so it's never mis-detected. Everyone else on the call is auto-detected — bilingual meetings just work.")
            }
            RowLayout {
                spacing: 8
                Layout.maximumWidth: 260
                Text {
                    objectName: "languageLabel"
                    text: qsTr("Your language")
                    textFormat: Text.PlainText
                    font: Brand.font(Brand.Body, Font.Normal)
                    color: Theme.ink
                }
                Picker {
                    objectName: "languagePicker"
                    Layout.fillWidth: true
                    model: setupFlow.languageChoices
                    textRole: "label"
                    valueRole: "value"
                    value: App.config.userLanguage
                    onPicked: (index, value) => App.config.userLanguage = value
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: folderStep
        ColumnLayout {
            objectName: "folderStep"
            spacing: 16
            StepHeader {
                title: qsTr("Where should transcripts be saved?")
                subtitle: qsTr("Every meeting is written here as a plain-text file automatically, the moment it finishes transcribing.")
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: folderRow.implicitHeight + 24
                radius: 10
                color: Theme.sunk
                border.color: Theme.line
                RowLayout {
                    id: folderRow
                    anchors { fill: parent; margins: 12 }
                    spacing: 10
                    Icon { symbol: "folder.fill"; color: Theme.accent; size: 16 }
                    Text {
                        objectName: "folderPath"
                        Layout.fillWidth: true
                        text: App.config.transcriptsFolderPath
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.family: "monospace"
                        font.pixelSize: Brand.font(Brand.Callout, Font.Normal).pixelSize
                        color: Theme.ink
                    }
                    BorderedButton {
                        objectName: "chooseFolderButton"
                        controlHeight: 28
                        text: qsTr("Choose…")
                        onClicked: {
                            folderDialog.currentFolder = setupFlow.transcriptsFolderURL()
                            folderDialog.open()
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: modelStep
        ColumnLayout {
            objectName: "modelStep"
            spacing: 16
            readonly property var transcription: App.vm ? App.vm.transcription : null
            readonly property bool ready: transcription ? transcription.isModelReady : false
            readonly property bool failed: !ready && transcription !== null && transcription.loadFailed
            StepHeader {
                title: qsTr("Private — 100% on your computer")
                subtitle: qsTr("Transcription runs entirely on your device. Meeting audio is never uploaded. The engine sets itself up once on first launch, then works fully offline.")
            }
            RowLayout {
                spacing: 6
                Icon {
                    visible: ready || failed
                    symbol: failed ? "exclamationmark.triangle" : "checkmark.seal.fill"
                    color: failed ? Theme.live : Theme.accent
                }
                Spinner { visible: !ready && !failed }
                Text {
                    objectName: "modelStatus"
                    text: ready ? qsTr("Ready — running on-device.")
                                : setupFlow.modelStatusLine(transcription ? transcription.status : "")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    font: Brand.font(Brand.Caption, Font.Normal)
                    color: ready ? Theme.accent : Theme.muted
                }
                BorderedButton {
                    objectName: "retryModelButton"
                    visible: failed
                    controlHeight: 26
                    text: qsTr("Try again")
                    onClicked: App.vm.retryModelSetup()
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: doneStep
        ColumnLayout {
            objectName: "doneStep"
            spacing: 16
            Icon { Layout.alignment: Qt.AlignHCenter; symbol: "checkmark.circle.fill"; size: 48; color: Theme.accent }
            Text { textFormat: Text.PlainText; Layout.alignment: Qt.AlignHCenter; text: qsTr("You're all set!"); font: Brand.font(Brand.Title, Font.Bold); color: Theme.ink }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Would you like a quick guided tour of the app?")
                textFormat: Text.PlainText
                font: Brand.font(Brand.Callout, Font.Normal)
                color: Theme.muted
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                ColumnLayout {
                    spacing: 4
                    BorderedButton {
                        id: noThanks
                        objectName: "noThanksButton"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("No, thanks")
                        hoverEnabled: true
                        onClicked: setupFlow.finish(false)
                    }
                    Text {
                        objectName: "replayHint"
                        text: qsTr("You can always replay this later from Settings.")
                        textFormat: Text.PlainText
                        font: Brand.font(Brand.Caption2, Font.Normal)
                        color: Theme.faint
                        opacity: noThanks.hovered ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: Motion.reduceMotion ? 0 : 150; easing.type: Easing.InOutQuad } }
                    }
                }
                AccentButton {
                    objectName: "yesShowMeButton"
                    Layout.alignment: Qt.AlignTop
                    text: qsTr("Yes, show me")
                    onClicked: setupFlow.finish(true)
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
