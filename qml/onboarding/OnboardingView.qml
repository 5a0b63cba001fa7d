import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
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
    // The card's keys need the focus, which the loader that shows the card does not hand on
    // by itself; the card itself takes it, so a reader announces it by name.
    Component.onCompleted: {
        setupFlow.start()
        card.forceActiveFocus()
    }
    Component.onDestruction: setupFlow.stop()

    // The backdrop takes every click and does nothing with it.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (wheel) => wheel.accepted = true }
    }

    // Return presses the button that shows the focus, as Space does; anywhere else it is the
    // card's default action, the language picker included (a closed picker would keep the
    // key). An open picker's list takes it first.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: {
            const focused = view.Window.activeFocusItem
            if (focused instanceof T.AbstractButton)
                focused.clicked()
            else
                view.primary()
        }
    }
    focus: true

    function primary() {
        if (setupFlow.step === SetupFlow.Done)
            setupFlow.finish(true)
        else
            setupFlow.advance(1)
    }

    // Back hidden on the first step, Continue on the last: the keyboard goes to the step's
    // next button.
    FocusKeeper { area: card; targets: [continueButton, stepLoader.item ? stepLoader.item.defaultButton : null] }

    Card {
        id: card
        objectName: "setupCard"
        // A screen reader reads the card as a dialog named by the setup's heading.
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Welcome to Quorvella")
        Accessible.focusable: true
        anchors.centerIn: parent
        width: 500
        padding: 0
        spacing: 0
        radius: 18
        shadowOpacity: 0.22
        shadowBlur: 30
        shadowOffset: 12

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
                text: qsTr("Skip setup")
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
            BrandButton {
                objectName: "backButton"
                large: true
                visible: setupFlow.step !== SetupFlow.Welcome && setupFlow.step !== SetupFlow.Done
                text: qsTr("Back")
                onClicked: setupFlow.advance(-1)
            }
            Item { Layout.fillWidth: true; implicitHeight: 36 }
            BrandButton {
                id: continueButton
                objectName: "continueButton"
                prominent: true
                large: true
                visible: setupFlow.step !== SetupFlow.Done
                text: setupFlow.step === SetupFlow.Welcome ? qsTr("Get started") : qsTr("Continue")
                onClicked: setupFlow.advance(1)
            }
        }
    }

    // The steps, in the flow's order; each gets what it shows and drives.
    Component { id: welcomeStep; SetupWelcomeStep {} }
    Component { id: checksStep; SetupChecksStep { flow: setupFlow } }
    Component { id: languageStep; SetupLanguageStep { flow: setupFlow; config: App.config } }
    Component { id: folderStep; SetupFolderStep { flow: setupFlow; config: App.config } }
    Component {
        id: modelStep
        SetupModelStep {
            flow: setupFlow
            transcription: App.vm ? App.vm.transcription : null
            onRetry: App.vm.retryModelSetup()
        }
    }
    Component { id: doneStep; SetupDoneStep { flow: setupFlow } }
}
